// game_action through the bridge: matching, payload rules and the background download task.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "launcher/download/download_control.h"
#include "launcher/download/downloader.h"
#include "launcher/process/process_state.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/links.h"
#include "support/fixture_server.h"
#include "support/wine.h"

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Members are built in declaration order, so env exists before server takes env.srv(), and both
// exist before app.
class GameAction : public testing::Test {
protected:
    // Sends one game_action command through the bridge; the payload goes in as given, so tests can
    // pass arrays, numbers or null where an object is expected.
    tltest::Answer act(const std::string& action, json payload, const std::string& game_id = "valdrune") {
        return tltest::call_command(app, "game_action", {{"gameId", game_id}, {"action", action}, {"payload", payload}});
    }
    // Collects the payloads of "progress" events whose id is "erro", in the order events_named
    // gives them.
    std::vector<json> erro_records() {
        std::vector<json> out;
        for (auto& e : app.events_named("progress"))
            if (e.payload["id"] == "erro") out.push_back(e.payload);
        return out;
    }
    // The predicate runs under the recorder's lock: it must read only the events it is given.
    bool wait_for_erro(std::size_t count) {
        // Counts every "erro" event recorded so far, not only new ones, so callers that fail
        // several times pass a running total; value() with a default makes an event without an id
        // simply not count.
        return app.wait_for([&](const std::vector<tltest::Event>& events) {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](auto& e) {
                       return e.payload.value("id", "") == "erro";
                   })) >= count;
        });
    }

    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
};

// Matching is exact: case, surrounding spaces and a trailing newline all make an action unknown.
// Both flags are raised before each call to show that a refusal lowers neither.
TEST_F(GameAction, UnknownActionsAreRefusedAndTouchNothing) {
    for (std::string action : {"DOWNLOAD", " download", "download ", "Download", "", "extrair", "launch\n"}) {
        tl::PAUSED().set(true);
        tl::CANCEL().set(true);
        auto a = act(action, {{"storageLocation", env.game().string()}, {"url", "http://x"}});
        ASSERT_TRUE(a.handled);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error(), "Ação inválida") << action;
        EXPECT_TRUE(tl::PAUSED().get());
        EXPECT_TRUE(tl::CANCEL().get());
    }
}

// Each payload here lacks a string storageLocation, including payloads that are not objects at
// all.
TEST_F(GameAction, MissingKeysFailWithTheirTexts) {
    const json no_path_payloads[] = {nullptr, json::array(), "text", 5, json::object(), {{"storageLocation", 5}},
                                     {{"storageLocation", nullptr}}, {{"storageLocation", json::array({"a"})}}};
    for (std::string action : {"download", "extract", "update", "launch"}) {
        for (const auto& payload : no_path_payloads) {
            tl::PAUSED().set(true);
            tl::CANCEL().set(true);
            auto a = act(action, payload);
            EXPECT_EQ(a.error(), "Sem path") << action << " " << payload.dump();
            // Only "download" lowers the flags, and it does so before reading the payload.
            EXPECT_EQ(tl::PAUSED().get(), action != "download") << action;
            EXPECT_EQ(tl::CANCEL().get(), action != "download") << action;
        }
    }
    // Once the folder is given, download needs a string url and update a manifestUrl; a value of
    // another type fails just as a missing key does.
    const std::string folder = env.game().string();
    EXPECT_EQ(act("download", {{"storageLocation", folder}}).error(), "Sem URL");
    EXPECT_EQ(act("download", {{"storageLocation", folder}, {"url", 7}}).error(), "Sem URL");
    EXPECT_EQ(act("update", {{"storageLocation", folder}}).error(), "Sem manifestUrl");
    EXPECT_EQ(act("update", {{"storageLocation", folder}, {"manifestUrl", false}}).error(), "Sem manifestUrl");
    // After joining, an empty event list shows that none of these refusals started a task or sent
    // a record.
    app.join_tasks();
    EXPECT_TRUE(app.events().empty());
}

// The command answers ok at once; the 404 surfaces later from the background task.
TEST_F(GameAction, FailedDownloadReportsThroughConsoleTraceFileAndOneErroRecord) {
    // The folder does not exist yet; the is_directory check below shows the action creates it even
    // though the download fails.
    const std::string folder = (env.game() / "deeper" / "still").string();
    const std::string url = server.url("/absent.zip");
    testing::internal::CaptureStdout();
    // Parsed from text so the value is an unsigned integer, as the page sends it; it reappears as
    // total 1500.0 in the erro record.
    json payload = {{"storageLocation", folder}, {"url", url}, {"fileSize", json::parse("1500")}};
    auto a = act("download", payload);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"status":"ok"})");
    ASSERT_TRUE(wait_for_erro(1));
    app.join_tasks();
    std::string out = testing::internal::GetCapturedStdout();
    const std::string err = "Erro HTTP: 404 Not Found for " + url;
    EXPECT_NE(out.find("❌ Erro no download: " + err + "\n"), std::string::npos) << out;
    // The trace file holds exactly two lines: the URL, then the same error text as the console
    // line.
    EXPECT_EQ(tltest::read_file(env.trace_file()), "URL: " + url + "\nErro: " + err + "\n");
    EXPECT_TRUE(fs::is_directory(folder));
    auto records = app.events_named("progress");
    ASSERT_EQ(records.size(), 1u);
    // Every counter is zero except total, which carries fileSize; id and stage are both "erro".
    EXPECT_EQ(records[0].raw, R"({"id":"erro","gameId":"valdrune","stage":"erro","progress":0.0,"total":1500.0,)"
                              R"("downloaded":0.0,"speed":0.0,"etaSeconds":0.0})");

    // A second failure replaces the trace file whole.
    const std::string url2 = server.url("/x.zip?status=503");
    // No fileSize this time; the check is only on the trace file's contents.
    ASSERT_TRUE(act("download", {{"storageLocation", folder}, {"url", url2}}).ok);
    ASSERT_TRUE(wait_for_erro(2));
    app.join_tasks();
    EXPECT_EQ(tltest::read_file(env.trace_file()),
              "URL: " + url2 + "\nErro: Erro HTTP: 503 Service Unavailable for " + url2 + "\n");
}

TEST_F(GameAction, AFailedDownloadLeavesWhatALinkAtTheTraceFileLeadsTo) {
    // A shared working folder: someone planted the trace file's name as a link to the user's file.
    const fs::path users_file = env.game() / "notes.txt";
    fs::create_directories(env.game());
    std::ofstream(users_file) << "the user's own";
    // Shared across both rounds because wait_for_erro counts all erro records so far.
    std::size_t failures = 0;
    for (std::string link : {"symbolic", "hard"}) {
        SCOPED_TRACE(link);
        // Each round starts with no trace file, then plants the link of that round.
        fs::remove(env.trace_file());
        // Where the system lets the test plant no symbolic link, the hard one is checked alone.
        if (link == "symbolic") {
            if (!tltest::make_file_link(users_file, env.trace_file())) continue;
        } else {
            fs::create_hard_link(users_file, env.trace_file());
        }
        testing::internal::CaptureStdout();
        ASSERT_TRUE(act("download", {{"storageLocation", env.game().string()}, {"url", server.url("/absent.zip")}}).ok);
        ASSERT_TRUE(wait_for_erro(++failures));
        app.join_tasks();
        std::string out = testing::internal::GetCapturedStdout();
        // The user's file is unchanged: the failure wrote nothing through the link.
        EXPECT_EQ(tltest::read_file(users_file), "the user's own");
        // The failure is still reported the other ways.
        EXPECT_NE(out.find("❌ Erro no download: Erro HTTP: 404 Not Found"), std::string::npos) << out;
    }
}

// Only integer text within the unsigned 64-bit range sets total; quoted, fractional, exponent,
// negative, "-0", null and true all give 0. 18446744073709551615 is the largest unsigned 64-bit
// value; one more no longer fits and is refused.
TEST_F(GameAction, FileSizeTakesOnlyUnsignedIntegers) {
    // As the page's JSON text arrives: the reader keeps integer syntax apart from the rest.
    const std::pair<const char*, double> cases[] = {
        {"1000", 1000.0}, {"0", 0.0},    {"\"1000\"", 0.0}, {"1000.5", 0.0}, {"1500.0", 0.0},
        {"1.5e9", 0.0},   {"-1", 0.0},   {"-0", 0.0},       {"null", 0.0},   {"true", 0.0},
        {"18446744073709551615", 18446744073709551615.0},  {"18446744073709551616", 0.0},
    };
    std::size_t n = 0;
    // Each round adds one erro record, so back() is the record of this round.
    for (const auto& [text, total] : cases) {
        json size = json::parse(text);
        // "/none" fails on the server, so every round ends in exactly one erro record.
        ASSERT_TRUE(act("download", {{"storageLocation", env.game().string()}, {"url", server.url("/none")}, {"fileSize", size}}).ok);
        ASSERT_TRUE(wait_for_erro(++n));
        app.join_tasks();
        EXPECT_EQ(erro_records().back()["total"], total) << size.dump();
    }
}

// The URL's file name does not matter: the package is stored as valdrune.zip, and the gameId
// "valdrune-2" is carried into the progress records.
TEST_F(GameAction, DownloadStoresThePackageAsValdruneZip) {
    env.serve("element.zip", tltest::pattern_bytes(12345));
    ASSERT_TRUE(act("download", {{"storageLocation", env.game().string()}, {"url", server.url("/element.zip")}}, "valdrune-2").ok);
    // The last event having id "end" marks the download's completion.
    ASSERT_TRUE(app.wait_for([](auto& events) { return !events.empty() && events.back().payload["id"] == "end"; }));
    app.join_tasks();
    EXPECT_EQ(fs::file_size(env.game() / "valdrune.zip"), 12345u);
    // A successful download leaves no trace file.
    EXPECT_FALSE(fs::exists(env.trace_file()));
    EXPECT_EQ(app.events_named("progress").front().payload["gameId"], "valdrune-2");
}

TEST_F(GameAction, CancelledDownloadIsReportedLikeAFailure) {
    env.serve("pkg.zip", tltest::pattern_bytes(2000000));
    // Held half way at the gate: the download is still under way however late the cancel comes.
    const std::string url = server.url("/pkg.zip?gate=g&gate_at=1000000");
    ASSERT_TRUE(act("download", {{"storageLocation", env.game().string()}, {"url", url}, {"fileSize", json::parse("2000000")}}).ok);
    // Waiting for the first event makes sure the cancel reaches a download already under way.
    ASSERT_TRUE(app.wait_for([](auto& events) { return !events.empty(); }));
    auto cancel = tltest::call_command(app, "cancel_download");
    // cancel_download answers JSON null.
    EXPECT_EQ(cancel.json, "null");
    ASSERT_TRUE(wait_for_erro(1));
    app.join_tasks();
    // A cancel is written to the trace like any error, with total still taken from fileSize, and
    // the partial file is removed.
    EXPECT_EQ(tltest::read_file(env.trace_file()), "URL: " + url + "\nErro: Cancelado\n");
    EXPECT_EQ(erro_records()[0]["total"], 2000000.0);
    EXPECT_FALSE(fs::exists(env.game() / "valdrune.zip.partial"));
}

// The first download is called directly, so only the second goes through the bridge.
TEST_F(GameAction, ANewDownloadResumesAPausedOne) {
    env.serve("pkg.zip", tltest::pattern_bytes(600000));
    std::string dest = (env.game() / "first.zip").string();
    // Held at the gate until the second download has come, so the first is paused and under way
    // when it does.
    auto first = std::async(std::launch::async, [&] {
        return tl::download_file(app, server.url("/pkg.zip?gate=g&gate_at=300000"), dest, "valdrune", 0);
    });
    ASSERT_TRUE(app.wait_for([](auto& events) { return !events.empty(); }));
    EXPECT_EQ(tltest::call_command(app, "pause_download").json, "null");
    // A new download lowers the pause flag before reading its payload, which is what lets the
    // first continue; this one then fails on "/none".
    ASSERT_TRUE(act("download", {{"storageLocation", env.game().string()}, {"url", server.url("/none")}}).ok);
    server.open_gate("g");
    // Left paused, the first would wait at its next block for ever.
    const bool ended = first.wait_for(60s) == std::future_status::ready;
    if (!ended) tl::resume_download();  // so that the failure does not hold the run
    ASSERT_TRUE(ended) << "the new download left the first one paused";
    auto r = first.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::file_size(dest), 600000u);
}

// Extract answers ok straight away, even for an empty folder, a string reportProgress and a
// fractional zipSize.
TEST_F(GameAction, ExtractAnswersAtOnce) {
    for (json payload : {json{{"storageLocation", env.game().string()}},
                         json{{"storageLocation", ""}, {"reportProgress", "true"}, {"zipSize", 1.5}}}) {
        auto a = act("extract", payload);
        EXPECT_EQ(a.json, R"({"status":"ok"})") << payload.dump();
        // The working directory holds the first folder: its extraction must end first.
        app.join_tasks();
    }
}

}  // namespace
