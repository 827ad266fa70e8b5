// Texts from the page that become paths, sent as a hostile page script would: a NUL in any path
// or folder argument, and a game id that is not a plain name where it names a state file. Each is
// refused with a clear error before anything is touched; the ordinary texts beside them keep
// working, and where the id names no file any text is taken.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/process/process_state.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/stand_in.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// These error fragments are expected verbatim. nul_error appears both inside the bridge's argument
// error and on its own.
const std::string nul_error = "path contains a NUL character";
const std::string not_plain = "not a plain name";

// This appends one NUL after the path. Code that stopped reading at the NUL would name the victim
// file itself.
std::string with_nul(const fs::path& p) { return p.string() + std::string(1, '\0'); }

class PathArguments : public testing::Test {
protected:
    // The server offers one update, id 7, pointing at patch.txt. Any update that got through would
    // therefore write patch.txt into the game folder and record 7.
    void SetUp() override {
        env.serve("patch.txt", "patched");
        env.serve("updates.php", json::array({{{"id", 7}, {"caminho", "patch.txt"}, {"url", server.url("/patch.txt")}}})
                                     .dump());
        fs::create_directories(env.game());
    }
    // A file the attack aims at, with content that must survive.
    fs::path victim(const fs::path& p) const {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "precious";
        return p;
    }
    std::string manifest() const { return server.url("/updates.php"); }
    // Tasks are joined before returning, so files, events and server requests from task commands
    // can be checked right after.
    tltest::Answer call(const std::string& command, json args) {
        auto a = tltest::call_command(app, command, std::move(args));
        app.join_tasks();
        return a;
    }

    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    // The tests check that neither tool is ever called, so no process step ran.
    tltest::StandIns stand_ins{{"taskkill", "powershell"}, 0};
    tltest::FakeApp app;
};

// The folder argument is the victim's path plus a NUL. Bridge-level errors begin "invalid args `"
// and name the command. game_action payload errors come from the body as the bare nul_error. After
// each case, the victim is unchanged, no .partial file exists, and no event or request happened.
TEST_F(PathArguments, ANulInAnyPathOrFolderIsRefusedAndTouchesNothing) {
    const auto target = victim(env.game() / "victim.txt");
    const std::string folder = with_nul(target);
    const json payloads[] = {
        {{"storageLocation", folder}, {"url", server.url("/patch.txt")}},
        {{"storageLocation", folder}, {"manifestUrl", manifest()}},
    };
    struct Case {
        std::string command;
        json args;
        bool argument_error;  // the bridge's form naming the command and the key
    };
    const Case cases[] = {
        {"check_game_files", {{"basePath", folder}}, true},
        {"check_game_files", {{"basePath", " \"" + folder + "\" "}}, true},
        {"get_file_size", {{"path", folder}}, true},
        {"extract_game_files", {{"storageLocation", folder}}, true},
        {"game_action", {{"gameId", "valdrune"}, {"action", "download"}, {"payload", payloads[0]}}, false},
        {"game_action", {{"gameId", "valdrune"}, {"action", "extract"}, {"payload", payloads[0]}}, false},
        {"game_action", {{"gameId", "valdrune"}, {"action", "update"}, {"payload", payloads[1]}}, false},
        {"game_action", {{"gameId", "valdrune"}, {"action", "launch"}, {"payload", payloads[0]}}, false},
        {"game_action", {{"gameId", std::string("valdrune\0", 9)}, {"action", "update"}, {"payload", payloads[1]}}, true},
        {"reset_update_history", {{"gameId", std::string("valdrune\0", 9)}}, true},
        {"check_game_update", {{"gameId", std::string("valdrune\0", 9)}, {"manifestUrl", manifest()}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // The request log is cleared for each case, so requests from earlier cases are not
        // counted.
        server.reset_log();
        auto a = call(c.command, c.args);
        ASSERT_TRUE(a.handled);
        ASSERT_FALSE(a.ok) << a.json;
        EXPECT_NE(a.error().find(nul_error), std::string::npos) << a.error();
        if (c.argument_error) {
            EXPECT_EQ(a.error().find("invalid args `"), 0u) << a.error();
            EXPECT_NE(a.error().find("command `" + c.command + "`"), std::string::npos) << a.error();
        } else {
            EXPECT_EQ(a.error(), nul_error);
        }
        EXPECT_EQ(tltest::read_file(target), "precious");
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
        EXPECT_TRUE(app.events().empty());
        EXPECT_TRUE(server.requests().empty());
    }
    // After all cases: no tool was run, no exit was requested, and no state file was written for
    // the id.
    EXPECT_TRUE(stand_ins.calls("taskkill").empty());
    EXPECT_TRUE(stand_ins.calls("powershell").empty());
    EXPECT_FALSE(app.exit_code().has_value());
    EXPECT_FALSE(fs::exists(env.state_file().parent_path() / "valdrune_update_state.json"));
}

// Each command whose id names a state file refuses these ids. The error starts with the bridge's
// argument form for gameId and the command, and it names either the plain-name rule or the NUL
// rule.
TEST_F(PathArguments, OnlyAPlainGameIdNamesAStateFile) {
    const fs::path state_folder = env.state_file().parent_path();
    // Where each hostile id would put "{gameId}_update_state.json" if it were taken as a path.
    const auto outside = victim(state_folder.parent_path() / "x_update_state.json");
    const auto profile = victim(env.game() / ".bashrc");
    const std::string hostile[] = {
        "../x",
        "..\\x",
        "sub/../../x",
        (fs::relative(profile, state_folder)).string() + std::string(1, '\0'),
        state_folder.parent_path().string() + "/x",
        "C:x",
        ".",
        "..",
        " valdrune",
        "valdrune ",
        "val drune",
        "valdr\xC3\xBCne",
        "valdrune\n",
        "valdrune:stream",
        "valdrune'",
        "$(x)",
    };
    for (const auto& id : hostile) {
        SCOPED_TRACE("[" + id + "]");
        server.reset_log();
        const std::pair<std::string, json> calls[] = {
            {"reset_update_history", {{"gameId", id}}},
            {"check_game_update", {{"gameId", id}, {"manifestUrl", manifest()}}},
            {"game_action", {{"gameId", id}, {"action", "update"},
                             {"payload", {{"storageLocation", env.game().string()}, {"manifestUrl", manifest()}}}}},
        };
        for (const auto& [command, args] : calls) {
            auto a = call(command, args);
            ASSERT_FALSE(a.ok) << command << " " << a.json;
            EXPECT_EQ(a.error().find("invalid args `gameId` for command `" + command + "`: "), 0u) << a.error();
            bool names_rule = a.error().find(not_plain) != std::string::npos || a.error().find(nul_error) != std::string::npos;
            EXPECT_TRUE(names_rule) << a.error();
        }
        EXPECT_EQ(tltest::read_file(outside), "precious");
        EXPECT_EQ(tltest::read_file(profile), "precious");
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(app.events().empty());
    }
    // patch.txt is never written, so no update ran for any refused id.
    EXPECT_FALSE(fs::exists(env.game() / "patch.txt"));
    EXPECT_TRUE(stand_ins.calls("taskkill").empty());
}

// "download", "extract" and "launch" name no file with the id: they take any text, with the
// answers and flag changes they give for "valdrune".
TEST_F(PathArguments, ActionsThatNameNoFileTakeAnyGameId) {
    const std::string ids[] = {"valdrune", "", "../x", "val drune", "valdr\xC3\xBCne", "$(x)", std::string("a\0b", 3)};
    const json no_exe = {{"storageLocation", env.game().string()}};
    for (const auto& id : ids) {
        SCOPED_TRACE("[" + id + "]");
        auto act = [&](const char* action, const json& payload) {
            return call("game_action", {{"gameId", id}, {"action", action}, {"payload", payload}});
        };
        // Both flags are set first. A download failing on an empty payload still clears them. The
        // failing extract and launch calls that follow leave PAUSED set.
        tl::PAUSED().set(true);
        tl::CANCEL().set(true);
        EXPECT_EQ(act("download", json::object()).error(), "Sem path");
        EXPECT_FALSE(tl::PAUSED().get()) << "the flags are cleared as for any download";
        EXPECT_FALSE(tl::CANCEL().get());
        tl::PAUSED().set(true);
        EXPECT_EQ(act("extract", json::object()).error(), "Sem path");
        EXPECT_EQ(act("launch", json::object()).error(), "Sem path");
        EXPECT_EQ(act("launch", no_exe).error(), "Executável não encontrado");
        EXPECT_TRUE(tl::PAUSED().get()) << "only a download clears the flags";
        tl::PAUSED().set(false);

        // Progress events are counted before the call, so the check is relative. Downloading an
        // absent zip starts with {"status":"ok"} and then reports exactly one progress event, with
        // id "erro" and the game id unchanged.
        const std::size_t before = app.events_named("progress").size();
        auto started = act("download", {{"storageLocation", env.game().string()}, {"url", server.url("/absent.zip")}});
        EXPECT_EQ(started.json, R"({"status":"ok"})");
        auto records = app.events_named("progress");
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back().payload["id"], "erro");
        EXPECT_EQ(records.back().payload["gameId"], id) << "the id is used as sent";
    }
    EXPECT_TRUE(stand_ins.calls("powershell").empty());
    EXPECT_FALSE(app.exit_code().has_value());
}

// "", "...", "-" and "a..b" count as plain. For each id, check reports localId 0, the update
// applies entry 7 and writes <id>_update_state.json, and reset deletes that file. Each id
// therefore starts with no state, and patch.txt ends up written.
TEST_F(PathArguments, PlainGameIdsKeepWorking) {
    for (std::string id : {"valdrune", "Valdrune-2", "game_1.beta", "a..b", "...", "-", ""}) {
        SCOPED_TRACE(id);
        auto check = call("check_game_update", {{"gameId", id}, {"manifestUrl", manifest()}});
        ASSERT_TRUE(check.ok) << check.json;
        EXPECT_EQ(check.value()["localId"], 0);
        auto update = call("game_action", {{"gameId", id}, {"action", "update"},
                                           {"payload", {{"storageLocation", env.game().string()}, {"manifestUrl", manifest()}}}});
        ASSERT_TRUE(update.ok) << update.json;
        EXPECT_EQ(update.json, R"({"localId":7,"status":"updated"})");
        const fs::path state = env.state_file().parent_path() / (id + "_update_state.json");
        EXPECT_EQ(tltest::read_file(state), R"({"lastUpdateId":7})");
        auto reset = call("reset_update_history", {{"gameId", id}});
        EXPECT_EQ(reset.json, "null");
        EXPECT_FALSE(fs::exists(state));
    }
    EXPECT_EQ(tltest::read_file(env.game() / "patch.txt"), "patched");
}

}  // namespace
