// The update state file (where it lies, how leniently it is read, how it is written), the
// update check against a loopback update list, and the reset of the update history.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/update/update_state.h"
#include "platform/paths.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/scoped_env.h"
#include "support/stage_names.h"
#include "support/temp_dir.h"
#include "support/user_profile.h"
#include "support/wine.h"

using nlohmann::json;

namespace {

// Each test gets a fresh temporary root. It holds a user profile, whose data folder is where state
// files go, and a www folder served by a local fixture server. The suite is run once for each
// stage-name parameter.
class UpdateState : public testing::TestWithParam<tltest::StageNames> {
protected:
    // This builds the expected state-file location independently of update_state_path, so the
    // tests compare the launcher's answer against a path built by hand.
    std::filesystem::path state_file(const std::string& game = "valdrune") const {
        return app_data / "tessalylauncher" / (game + "_update_state.json");
    }
    // The parent folder is created first because it does not exist in a fresh profile. Binary mode
    // writes the bytes exactly, so the BOM, CRLF and non-UTF-8 rows reach the reader unchanged.
    void write_state(const std::string& text, const std::string& game = "valdrune") const {
        std::filesystem::create_directories(state_file(game).parent_path());
        std::ofstream(state_file(game), std::ios::binary) << text;
    }
    // If the file is missing the stream fails, the iterator range is empty and the result is an
    // empty string.
    std::string read_state(const std::string& game = "valdrune") const {
        std::ifstream in(state_file(game), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The update list is served at /updates.php. The www folder already exists, because its
    // initialiser creates it.
    void write_list(const std::string& text) const { std::ofstream(www / "updates.php", std::ios::binary) << text; }

    tltest::TempDir root;
    // Members are initialised in declaration order. root exists before profile, app_data comes
    // from profile, and www is created before server starts serving it. Reordering these
    // declarations would read members that are not yet constructed.
    tltest::UserProfile profile{root / tltest::profile_below_root(GetParam())};
    std::filesystem::path app_data = profile.data_folder();
    std::filesystem::path www = [this] {
        std::filesystem::create_directories(root / "www");
        return root / "www";
    }();
    tltest::FixtureServer server{www};
};

TLTEST_WITH_BOTH_NAMES(UpdateState);

// The lookup order is tested here. A set APPDATA wins over the profile's folder. Off Windows,
// XDG_DATA_HOME comes next, then HOME/.local/share. Only when none is usable is the path relative.
// The game id is used verbatim, keeping its case and hyphen.
TEST_P(UpdateState, PathFollowsTheDataFolderAndTheGameId) {
    EXPECT_EQ(tl::update_state_path("valdrune"), state_file());
    EXPECT_EQ(tl::update_state_path("Valdrune-2"), app_data / "tessalylauncher" / "Valdrune-2_update_state.json");
    tltest::ScopedEnv appdata{"APPDATA", platform::to_text(root / "appdata")};
    EXPECT_EQ(tl::update_state_path("valdrune"), root / "appdata" / "tessalylauncher" / "valdrune_update_state.json");
#ifndef _WIN32
    // Without APPDATA the user's XDG data folder holds it, wherever the launcher was started.
    tltest::ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
    tltest::ScopedEnv home{"HOME", platform::to_text(root / "home")};
    // An unset APPDATA, an empty one and one that is not valid UTF-8 are all treated as absent.
    // Because XDG_DATA_HOME is cleared, each falls through to HOME/.local/share.
    for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                             std::optional<std::string>{"bad\xFF"}}) {
        appdata.set(value);
        EXPECT_EQ(tl::update_state_path("valdrune"),
                  root / "home" / ".local" / "share" / "tessalylauncher" / "valdrune_update_state.json");
    }
    // APPDATA still holds the invalid value from the loop, which is ignored, so a set
    // XDG_DATA_HOME decides the folder ahead of HOME.
    xdg.set(platform::to_text(root / "xdg"));
    EXPECT_EQ(tl::update_state_path("valdrune"), root / "xdg" / "tessalylauncher" / "valdrune_update_state.json");
    xdg.set(std::nullopt);
    home.set(std::nullopt);
#endif
    // Only with no data folder at all does the working directory hold it.
    appdata.set(std::nullopt);
    // The result is relative, so it resolves against whatever the working directory is.
    EXPECT_EQ(tl::update_state_path("valdrune"), std::filesystem::path("tessalylauncher") / "valdrune_update_state.json");
}

// Two update runs recording at once, with a reader beside them: every write succeeds, every read
// finds a whole record, and no temporary file is left behind.
TEST_P(UpdateState, ConcurrentRecordsNeverTearTheFile) {
    if (tltest::under_wine())
        GTEST_SKIP() << "Wine has no POSIX rename (FileRenameInfoEx): a file that a reader holds open cannot be replaced there";
    // The file is seeded before the readers start. Afterwards a 0 from a reader can only mean a
    // torn or unreadable file, not one that was never written.
    ASSERT_TRUE(tl::record_last_update_id("valdrune", 1).ok());
    // That is 4 writers × 300 records = 1200 writes. Writer w writes 1000*(w+1)+i, so writer 0
    // writes 1000..1299 and writer 3 writes 4000..4299. Each id thus encodes which writer wrote it
    // and at which step.
    constexpr int writers = 4, records_each = 300;
    std::atomic<int> writers_left{writers};
    std::atomic<int> failed_writes{0}, torn_reads{0}, reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < records_each; ++i)
                if (!tl::record_last_update_id("valdrune", 1000 * (w + 1) + i).ok()) ++failed_writes;
            // Readers loop until this reaches zero, so their reads overlap every write.
            --writers_left;
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (writers_left.load() > 0) {
                // read_last_update_id answers 0 for anything it cannot parse, as the reading test
                // below shows, so a 0 counts as a torn read.
                if (tl::read_last_update_id("valdrune") == 0) ++torn_reads;
                ++reads;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed_writes.load(), 0);
    EXPECT_EQ(torn_reads.load(), 0) << "of " << reads.load() << " reads";
    // The folder must hold only the state file: no temporary file left over from any replacement.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(state_file().parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"valdrune_update_state.json"});
    auto last = tl::read_last_update_id("valdrune");
    // The last completed write overall is some writer's final one, i = 299. For example 3299
    // passes: 3299 % 1000 = 299 and 3299 / 1000 = 3, which is within 1..4.
    EXPECT_TRUE(last % 1000 == records_each - 1 && last / 1000 >= 1 && last / 1000 <= writers) << last;
}

// Only a top-level object whose lastUpdateId is a plain integer literal that fits in 64 bits reads
// as that number. Every other text reads as 0: floats, exponents, strings, negatives, null, a
// wrong key case, trailing data, comments, a BOM and invalid UTF-8. For a duplicate key the later
// value wins.
TEST_P(UpdateState, OnlyAnUnsignedLastUpdateIdInAnObjectReads) {
    struct Case {
        std::string text;
        std::uint64_t id;
    };
    const std::vector<Case> cases = {
        {R"({"lastUpdateId":7})", 7},
        {" \n{ \"other\": [1,2], \"lastUpdateId\" : 7 , \"x\":null }\r\n", 7},
        {R"({"lastUpdateId":3,"lastUpdateId":9})", 9},  // the last one counts
        {R"({"lastUpdateId":18446744073709551615})", 18446744073709551615ull},
        {R"({"lastUpdateId":18446744073709551616})", 0},
        {R"({"lastUpdateId":7.0})", 0},
        {R"({"lastUpdateId":7e0})", 0},
        {R"({"lastUpdateId":"7"})", 0},
        {R"({"lastUpdateId":-1})", 0},
        {R"({"lastUpdateId":null})", 0},
        {R"({"lastUpdateId":true})", 0},
        {R"({"LastUpdateId":7})", 0},
        {R"([7])", 0},
        {R"(7)", 0},
        {"", 0},
        {R"({"lastUpdateId":7)", 0},
        {R"({"lastUpdateId":7}{})", 0},
        {R"({"lastUpdateId":7} // note)", 0},
        {"\xEF\xBB\xBF{\"lastUpdateId\":7}", 0},  // a byte-order mark is not JSON whitespace
        {"{\"lastUpdateId\":7,\"n\":\"\xC3\x28\"}", 0},  // not UTF-8
    };
    for (const auto& c : cases) {
        write_state(c.text);
        EXPECT_EQ(tl::read_last_update_id("valdrune"), c.id) << c.text;
    }
    // A missing file and a folder standing in the file's place both read as 0, not as an error.
    std::filesystem::remove(state_file());
    EXPECT_EQ(tl::read_last_update_id("valdrune"), 0u);
    std::filesystem::create_directories(state_file());  // a folder in the file's place
    EXPECT_EQ(tl::read_last_update_id("valdrune"), 0u);
}

// The folder is absent beforehand and recording creates it. The output is compact JSON with no
// whitespace. The second write is far shorter than the padded content before it, and no padding
// survives. That shows the file is replaced whole rather than overwritten in place.
TEST_P(UpdateState, RecordingReplacesTheWholeFileAndMakesItsFolder) {
    ASSERT_FALSE(std::filesystem::exists(state_file().parent_path()));
    ASSERT_TRUE(tl::record_last_update_id("valdrune", 12).ok());
    EXPECT_EQ(read_state(), R"({"lastUpdateId":12})");
    write_state(R"({"lastUpdateId":99999999999,"padding":"................................"})");
    ASSERT_TRUE(tl::record_last_update_id("valdrune", 3).ok());
    EXPECT_EQ(read_state(), R"({"lastUpdateId":3})");
    EXPECT_EQ(tl::read_last_update_id("valdrune"), 3u);
    // Nothing is left beside the file.
    std::size_t files = 0;
    // Only regular files are counted, so a leftover temporary file would make this 2.
    for (auto& e : std::filesystem::directory_iterator(state_file().parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// The state path is a non-empty folder, so replacing it must fail. The error carries the OS text,
// and the folder's contents survive.
TEST_P(UpdateState, ARecordThatCannotBeWrittenFailsAndKeepsTheOldState) {
    std::filesystem::create_directories(state_file());
    std::ofstream(state_file() / "keep") << "x";
    auto r = tl::record_last_update_id("valdrune", 5);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
    EXPECT_TRUE(std::filesystem::exists(state_file() / "keep"));
}

// Traced for the first row, local 3: the pending entries are the two with id 5 > 3, so
// pendingCount is 2 and totalSize is 0 (size absent) + 7 = 7. remoteId is the highest id, 5, and
// latestName comes from the first entry with that id, "B". With no state, all four are pending: 10
// + 0 + 7 + 4 = 21.
TEST_P(UpdateState, CheckAnswersPendingUpdatesAgainstTheStateFile) {
    const std::string example = R"([{"id":3,"nome_atualizacao":"A","size":10,"caminho":"a","url":"u"},
        {"id":5,"nome_atualizacao":"B","caminho":"b","url":"u"},
        {"id":5,"nome_atualizacao":"C","size":7,"caminho":"c","url":"u"},
        {"id":1,"nome_atualizacao":"D","size":4,"caminho":"d","url":"u"}])";
    struct Case {
        std::string list;
        std::optional<std::string> state;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {example, R"({"lastUpdateId":3})",
         R"({"hasUpdate":true,"latestName":"B","localId":3,"pendingCount":2,"remoteId":5,"totalSize":7})"},
        {example, std::nullopt,
         R"({"hasUpdate":true,"latestName":"B","localId":0,"pendingCount":4,"remoteId":5,"totalSize":21})"},
        {example, R"({"lastUpdateId":9})",
         R"({"hasUpdate":false,"latestName":"B","localId":9,"pendingCount":0,"remoteId":5,"totalSize":0})"},
        {"[]", R"({"lastUpdateId":4})",
         R"({"hasUpdate":false,"latestName":"","localId":4,"pendingCount":0,"remoteId":0,"totalSize":0})"},
        // The first entry with the highest id names the update, even with an empty name.
        {R"([{"id":2,"caminho":"a","url":"u"},{"id":2,"nome_atualizacao":"late","caminho":"b","url":"u"}])",
         std::nullopt,
         R"({"hasUpdate":true,"latestName":"","localId":0,"pendingCount":2,"remoteId":2,"totalSize":0})"},
        {R"([{"id":0,"nome_atualizacao":"zero","size":5,"caminho":"a","url":"u"}])", std::nullopt,
         R"({"hasUpdate":false,"latestName":"zero","localId":0,"pendingCount":0,"remoteId":0,"totalSize":0})"},
        // Sizes that would overflow stop at the largest value.
        {R"([[1,"",18446744073709551615,"a","u"],[2,"",2,"b","u"]])", std::nullopt,
         R"({"hasUpdate":true,"latestName":"","localId":0,"pendingCount":2,"remoteId":2,"totalSize":18446744073709551615})"},
    };
    // The state file is removed when a row has none, so a previous row's state cannot leak into
    // it.
    for (const auto& c : cases) {
        write_list(c.list);
        if (c.state) write_state(*c.state);
        else std::filesystem::remove(state_file());
        // The answer is compared as dumped text. nlohmann's default object keeps keys sorted,
        // which fixes the expected order.
        auto r = tl::check_game_update("valdrune", server.url("/updates.php"));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->dump(), c.answer) << c.list;
    }
}

// The parser's error passes through unchanged. Column 19 is the closing brace of
// {"id":1,"url":"u"}, where the missing caminho is noticed. The same text comes back whether or
// not a state file exists.
TEST_P(UpdateState, CheckPassesTheListErrorOnWithNothingAdded) {
    write_list(R"([{"id":1,"url":"u"}])");
    for (bool with_state : {false, true}) {
        if (with_state) write_state(R"({"lastUpdateId":1})");
        auto r = tl::check_game_update("valdrune", server.url("/updates.php"));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "missing field `caminho` at line 1 column 19");
    }
}

// Through the bridge the arguments are gameId and manifestUrl, and the answer is the same JSON
// text a direct call dumps.
TEST_P(UpdateState, CheckThroughTheBridge) {
    write_list(R"([[4,"Quatro",1,"a","u"]])");
    tltest::FakeApp app;
    auto a = tltest::call_command(app, "check_game_update",
                                  {{"gameId", "valdrune"}, {"manifestUrl", server.url("/updates.php")}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"hasUpdate":true,"latestName":"Quatro","localId":0,"pendingCount":1,"remoteId":4,"totalSize":1})");
}

// Reset answers null whether or not there was a file, and it does not create the folder. Only the
// named game's file is removed. When a folder stands in its place, deletion fails with the OS
// error and the folder stays.
TEST_P(UpdateState, ResetDeletesOnlyAnExistingFile) {
    tltest::FakeApp app;
    auto reset = [&] { return tltest::call_command(app, "reset_update_history", {{"gameId", "valdrune"}}); };
    auto a = reset();  // no file: nothing to do
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_FALSE(std::filesystem::exists(state_file().parent_path()));

    write_state(R"({"lastUpdateId":8})");
    write_state(R"({"lastUpdateId":2})", "other");
    a = reset();
    EXPECT_EQ(a.json, "null");
    EXPECT_FALSE(std::filesystem::exists(state_file()));
    EXPECT_EQ(tl::read_last_update_id("valdrune"), 0u);
    EXPECT_EQ(tl::read_last_update_id("other"), 2u);

    std::filesystem::create_directories(state_file());  // cannot be deleted as a file
    a = reset();
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error().find("os error"), std::string::npos) << a.error();
    EXPECT_TRUE(std::filesystem::is_directory(state_file()));
}

}  // namespace
