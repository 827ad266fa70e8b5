// Two launcher processes on one game: the test program started again in a child role holds
// places, or runs a download, while this one asks for the same game. Every operation and the
// probe see the other launcher's hold as they see one of their own process, and a launcher that
// is killed gives its places back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "launcher/download/downloader.h"
#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "launcher/update/update_apply.h"
#include "lib/archive/extraction.h"
#include "platform/paths.h"
#include "support/child_role.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

tl::Operation operation_named(const std::string& name) {
    if (name == "download") return tl::Operation::download;
    if (name == "extraction") return tl::Operation::extraction;
    return tl::Operation::update;
}

// Takes each place for its operation, leaves the mark `ready` and waits to be killed.
void places_held(const json& args) {
    std::vector<tl::OperationClaim> claims;
    for (const auto& p : args["places"]) {
        auto claim = tl::claim_operation(operation_named(p["kind"].get<std::string>()),
                                         platform::from_text(p["place"].get<std::string>()));
        if (!claim) return;  // no mark: the test reports the child's output
        claims.push_back(std::move(*claim));
    }
    std::ofstream(platform::from_text(args["ready"].get<std::string>())) << "r";
    for (;;) std::this_thread::sleep_for(1h);
}
const bool places_held_role = tltest::register_child_role("places held", &places_held);

void download_run(const json& args) {
    tltest::FakeApp app;
    (void)tl::download_file(app, args["url"].get<std::string>(), args["dest"].get<std::string>(), "valdrune",
                            args["size"].get<std::uint64_t>());
}
const bool download_run_role = tltest::register_child_role("download run", &download_run);

std::string text(const fs::path& p) { return platform::to_text(p); }

TEST(PlaceLocks, PlacesThatAnotherLauncherHoldsAreRefusedAsOwnOnesAre) {
    tltest::DownloadEnv env;  // the profile, and with it the lock folder, that the child shares
    tltest::TempDir dir;
    for (const char* game : {"a", "b", "c", "d"}) fs::create_directories(dir / game);
    const fs::path held_partial = dir / "c" / "valdrune.zip.partial", free_partial = dir / "d" / "valdrune.zip.partial";
    const json places = json::array({
        {{"kind", "update"}, {"place", text(dir / "a")}},
        {{"kind", "extraction"}, {"place", text(dir / "b")}},
        {{"kind", "download"}, {"place", text(held_partial)}},
    });
    const fs::path ready = dir / "ready", log = dir / "child.log";
    auto child = tltest::start_in_child_role("places held", {{"places", places}, {"ready", text(ready)}}, log);
    ASSERT_EQ(child->error(), "");
    ASSERT_TRUE(child->wait_until([&] { return fs::exists(ready); }, 60s))
        << "the other launcher took no places: " << tltest::read_file(log);

    struct Row {
        tl::Operation kind;
        fs::path place;
        std::string refused_by;  // empty: taken
    };
    const std::string update = "Atualização já em andamento: ", extraction = "Extração já em andamento: ",
                      download = "Download já em andamento: ";
    const Row rows[] = {
        {tl::Operation::extraction, dir / "a", update},
        {tl::Operation::update, dir / "a" / "", update},
        {tl::Operation::download, dir / "a" / "valdrune.zip.partial", update},
        {tl::Operation::update, dir / "a" / "element", update},  // a game folder inside the held one
        {tl::Operation::download, dir / "b" / "valdrune.zip.partial", extraction},
        {tl::Operation::extraction, dir / "b" / "." / "element" / "..", extraction},
        {tl::Operation::download, held_partial, download},
        {tl::Operation::extraction, dir / "c", download},  // the folder that holds the live partial file
        {tl::Operation::update, dir / "c", download},
        {tl::Operation::extraction, dir.path(), download},  // holds all three; a download is named first
        {tl::Operation::extraction, dir / "ab", ""},         // only begins like a held name
        {tl::Operation::update, dir / "d", ""},
        {tl::Operation::download, free_partial, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(text(row.place));
        auto claim = tl::claim_operation(row.kind, row.place);
        if (row.refused_by.empty()) {
            EXPECT_TRUE(claim) << claim.error();
            continue;
        }
        ASSERT_FALSE(claim);
        EXPECT_EQ(claim.error(), row.refused_by + text(row.place));
    }
    EXPECT_EQ(tl::no_operation_on(dir / "b").error(), extraction + text(dir / "b"));
    EXPECT_TRUE(tl::no_operation_on(dir / "d"));

    // The probe spares the partial file that the other launcher's download holds, and only that.
    std::ofstream(held_partial) << "live";
    std::ofstream(free_partial) << "leftover";
    (void)tl::check_game_files(text(dir / "c"));
    (void)tl::check_game_files(text(dir / "d"));
    EXPECT_EQ(tltest::read_file(held_partial), "live");
    EXPECT_FALSE(fs::exists(free_partial));

    // A killed launcher holds nothing.
    child->kill();
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir.path()));
    (void)tl::check_game_files(text(dir / "c"));
    EXPECT_FALSE(fs::exists(held_partial));
}

// The first launcher's download waits at the server's gate, certainly running, while the
// second launcher's download, extraction, update and probe come; once the gate opens the first
// one ends whole.
TEST(PlaceLocks, ASecondLauncherLeavesTheFirstOnesDownloadWhole) {
    tltest::DownloadEnv env;
    tltest::FixtureServer server(env.srv());
    tltest::FakeApp app;
    constexpr std::size_t size = 600000;
    const auto body = env.serve("pkg.zip", tltest::pattern_bytes(size));
    const fs::path dest = env.game() / "valdrune.zip", partial = env.game() / "valdrune.zip.partial";
    tltest::TempDir scratch;
    auto child = tltest::start_in_child_role(
        "download run", {{"url", server.url("/pkg.zip?gate=g&gate_at=200000")}, {"dest", text(dest)}, {"size", size}},
        scratch / "first.log");
    ASSERT_EQ(child->error(), "");
    const bool at_gate = child->wait_until(
        [&] {
            auto log = server.requests();
            return fs::exists(partial) && !log.empty() && log[0].value("bytes_sent", 0) >= 200000;
        },
        60s);
    ASSERT_TRUE(at_gate) << "the first launcher's download never reached the gate: "
                         << tltest::read_file(scratch / "first.log");

    const std::string running = "Download já em andamento: ";
    auto second = tl::download_file(app, server.url("/pkg.zip"), text(dest), "valdrune", size);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), running + tl::partial_path_for(text(dest)));
    auto extraction = tl::extract_package(app, env.game_text(), true, std::nullopt);
    ASSERT_FALSE(extraction);
    EXPECT_EQ(extraction.error(), running + env.game_text());
    auto update = tl::apply_updates(app, "valdrune", env.game_text(), server.url("/updates.json"));
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error(), running + env.game_text());
    (void)tl::check_game_files(env.game_text());
    EXPECT_TRUE(fs::exists(partial)) << "the probe spares the first launcher's live partial file";
    EXPECT_TRUE(app.events().empty());

    server.open_gate("g");
    (void)child->wait_until([] { return false; }, 120s);
    ASSERT_FALSE(child->running()) << tltest::read_file(scratch / "first.log");
    EXPECT_TRUE(tltest::read_file(dest) == body);
    EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
