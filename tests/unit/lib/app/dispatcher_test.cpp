// The command table: names, run modes, argument decoding and the answers of the bodies that
// live in the dispatcher.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>

#include "lib/app/dispatcher.h"
#include "support/download_env.h"
#include "support/fake_app.h"

using nlohmann::json;
using tltest::call_command;
using tltest::FakeApp;

// The table lists the seven at_once commands first, then the eleven task commands, 18 in all.
// Comparing index by index checks the order as well as the membership.
TEST(Dispatcher, TableHoldsEighteenCommandsWithTheirRunModes) {
    const std::vector<std::pair<std::string, tl::RunMode>> expected = {
        {"list_games", tl::RunMode::at_once},         {"get_game_status", tl::RunMode::at_once},
        {"reset_update_history", tl::RunMode::at_once}, {"get_active_download", tl::RunMode::at_once},
        {"restart_launcher", tl::RunMode::at_once},   {"check_game_files", tl::RunMode::at_once},
        {"load_download_state", tl::RunMode::at_once}, {"get_file_size", tl::RunMode::task},
        {"extract_game_files", tl::RunMode::task},    {"cancel_extraction", tl::RunMode::task},
        {"pause_download", tl::RunMode::task},        {"resume_download", tl::RunMode::task},
        {"cancel_download", tl::RunMode::task},       {"check_game_update", tl::RunMode::task},
        {"game_action", tl::RunMode::task},           {"install_or_update_game", tl::RunMode::task},
        {"launch_game", tl::RunMode::task},           {"sync_launcher_resources", tl::RunMode::task},
    };
    auto table = tl::command_table();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].first);
        EXPECT_EQ(table[i].mode, expected[i].second) << expected[i].first;
    }
}

// Names match exactly and case-sensitively. Any change in case, whitespace or suffix, and the
// empty name, leaves the call unhandled for the shell.
TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    FakeApp app;
    for (const char* name : {"List_games", "list_games ", " list_games", "list_game", "list_gamesx",
                             "plugin:fs|exists", "", "LIST_GAMES"}) {
        auto a = call_command(app, name);
        EXPECT_FALSE(a.handled) << '"' << name << '"';
    }
}

// An at_once body runs synchronously, so its responder has fired by the time dispatch_command
// returns true.
TEST(Dispatcher, AtOnceCommandsAnswerBeforeDispatchReturns) {
    FakeApp app;
    for (const char* name : {"list_games", "get_game_status"}) {
        bool answered = false;
        shell::CommandCall call{name, {{"gameId", "valdrune"}}, &app,
                                shell::Responder([&](bool, std::string) { answered = true; })};
        ASSERT_TRUE(tl::dispatch_command(call));
        EXPECT_TRUE(answered) << name;
    }
}

// The promise makes the test wait for the answer before reading answered_on. Without the wait, the
// comparison would race the task thread.
TEST(Dispatcher, TaskCommandsAnswerFromAnotherThread) {
    FakeApp app;
    auto caller = std::this_thread::get_id();
    std::thread::id answered_on;
    std::promise<void> done;
    shell::CommandCall call{"sync_launcher_resources", json::object(), &app,
                            shell::Responder([&](bool, std::string) {
                                answered_on = std::this_thread::get_id();
                                done.set_value();
                            })};
    ASSERT_TRUE(tl::dispatch_command(call));
    done.get_future().wait();
    EXPECT_NE(answered_on, caller);
}

struct Case {
    std::string command;
    json args;
    bool ok;
    std::string expect;  // the answer's JSON text, or a fragment of the error text
};

// This lets gtest print a failing row as its command and arguments instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command << ' ' << c.args.dump(); }

class DispatcherAnswers : public testing::TestWithParam<Case> {};

// A failing row must show both the expected fragment and the command's name in the error.
TEST_P(DispatcherAnswers, AnswerOrArgumentError) {
    FakeApp app;
    const Case& c = GetParam();
    auto a = call_command(app, c.command, c.args);
    ASSERT_TRUE(a.handled);
    EXPECT_EQ(a.ok, c.ok) << a.json;
    if (c.ok) {
        EXPECT_EQ(a.json, c.expect);
    } else {
        EXPECT_NE(a.error().find(c.expect), std::string::npos) << a.error();
        EXPECT_NE(a.error().find(c.command), std::string::npos) << "the error names the command: " << a.error();
    }
}

// list_games ignores its arguments, even an array. get_game_status answers "unknown" for any
// string id, the empty one included. Missing or mistyped keys fail naming the key. Test names are
// the command plus the row index, for example list_games_0, which keeps them unique.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherAnswers,
    testing::Values(
        Case{"list_games", json::object(), true, "[]"},
        Case{"list_games", {{"anything", 1}}, true, "[]"},
        Case{"list_games", json::array(), true, "[]"},
        Case{"get_game_status", {{"gameId", "valdrune"}}, true, "\"unknown\""},
        Case{"get_game_status", {{"gameId", ""}}, true, "\"unknown\""},
        Case{"get_game_status", json::object(), false, "missing required key gameId"},
        Case{"get_game_status", {{"gameId", nullptr}}, false, "gameId"},
        Case{"get_game_status", {{"gameId", 5}}, false, "gameId"},
        Case{"get_game_status", json::array({"valdrune"}), false, "gameId"},
        Case{"install_or_update_game", {{"gameId", "valdrune"}}, true, "null"},
        Case{"install_or_update_game", json::object(), false, "gameId"},
        Case{"launch_game", {{"gameId", "x"}}, true, "null"},
        Case{"launch_game", {{"gameId", true}}, false, "gameId"},
        Case{"sync_launcher_resources", json::object(), true, "null"},
        Case{"check_game_files", json::object(), false, "basePath"},
        Case{"check_game_files", {{"basePath", 3}}, false, "basePath"},
        Case{"get_file_size", {{"path", nullptr}}, false, "path"},
        Case{"check_game_update", {{"manifestUrl", "http://x"}}, false, "gameId"},
        Case{"check_game_update", {{"gameId", "valdrune"}}, false, "manifestUrl"},
        // Keys are decoded in table order: the first bad one decides.
        Case{"check_game_update", {{"gameId", 1}, {"manifestUrl", 2}}, false, "`gameId`"},
        Case{"game_action", {{"gameId", "valdrune"}, {"action", "download"}}, false, "payload"},
        Case{"game_action", {{"action", "download"}, {"payload", nullptr}}, false, "gameId"},
        Case{"game_action", {{"gameId", "valdrune"}, {"payload", nullptr}}, false, "action"},
        Case{"extract_game_files", json::object(), false, "storageLocation"},
        Case{"extract_game_files", {{"storageLocation", "/x"}, {"reportProgress", "true"}}, false, "reportProgress"},
        Case{"extract_game_files", {{"storageLocation", "/x"}, {"zipSize", -1}}, false, "zipSize"},
        Case{"extract_game_files", {{"storageLocation", "/x"}, {"zipSize", 1.5}}, false, "zipSize"},
        Case{"extract_game_files", {{"storageLocation", "/x"}, {"zipSize", "100"}}, false, "zipSize"},
        Case{"extract_game_files", {{"storageLocation", "/x"}, {"reportProgress", 1}, {"zipSize", "x"}}, false,
             "`reportProgress`"},
        Case{"reset_update_history", json::object(), false, "gameId"},
        Case{"cancel_extraction", json::object(), true, "\"Cancelamento solicitado\""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.command + "_" + std::to_string(info.index); });

// Two task calls dispatched back to back must both answer ok. join_tasks waits for both before the
// count is read.
TEST(Dispatcher, TwoTaskCallsSentTogetherBothAnswer) {
    FakeApp app;
    std::atomic<int> answers{0};
    std::vector<shell::CommandCall> calls;
    for (int i = 0; i < 2; ++i) {
        shell::CommandCall call{"sync_launcher_resources", json::object(), &app,
                                shell::Responder([&](bool ok, std::string) {
                                    if (ok) ++answers;
                                })};
        ASSERT_TRUE(tl::dispatch_command(call));
    }
    app.join_tasks();
    EXPECT_EQ(answers.load(), 2);
}

// A body that waits (on a server, a sleep, minutes of work) must not take the quick lane's few
// workers, or a flood of it would hold back every pause and cancel.
TEST(Dispatcher, TaskCommandsGoToTheLaneOfWhatTheyWaitOn) {
    using shell::TaskLane;
    tltest::DownloadEnv stage;  // cancel_download and the failing runs touch only its folders
    // This builds game_action arguments with the given action value and a null payload.
    auto action = [](json a) { return json{{"gameId", "valdrune"}, {"action", std::move(a)}, {"payload", nullptr}}; };
    // Only the action "update" goes to the lengthy lane. Every other action value, the case
    // variant "Update" included, goes to quick. check_game_update uses the network lane even for a
    // scheme that will fail, and cancel_download uses the delayed lane.
    const std::vector<std::tuple<std::string, json, TaskLane>> cases = {
        {"get_file_size", {{"path", "/nonexistent/x"}}, TaskLane::quick},
        {"cancel_extraction", json::object(), TaskLane::quick},
        {"pause_download", json::object(), TaskLane::quick},
        {"resume_download", json::object(), TaskLane::quick},
        {"sync_launcher_resources", json::object(), TaskLane::quick},
        {"launch_game", {{"gameId", "valdrune"}}, TaskLane::quick},
        {"cancel_download", json::object(), TaskLane::delayed},
        {"check_game_update", {{"gameId", "valdrune"}, {"manifestUrl", "unsupported://x"}}, TaskLane::network},
        {"extract_game_files", {{"storageLocation", "/nonexistent/x"}}, TaskLane::lengthy},
        {"game_action", action("update"), TaskLane::lengthy},
        {"game_action", action("download"), TaskLane::quick},
        {"game_action", action("launch"), TaskLane::quick},
        {"game_action", action("Update"), TaskLane::quick},
        // Not a text: the body answers the argument error at once.
        {"game_action", action(7), TaskLane::quick},
        {"game_action", json::array({"update"}), TaskLane::quick},
    };
    for (const auto& [command, args, lane] : cases) {
        FakeApp app;
        auto a = call_command(app, command, args);
        ASSERT_TRUE(a.handled) << command;
        // Only the first lane spawned is checked; a body may spawn further tasks.
        ASSERT_FALSE(app.lanes_spawned().empty()) << command;
        EXPECT_EQ(app.lanes_spawned().front(), lane) << command << ' ' << args.dump();
    }
}
