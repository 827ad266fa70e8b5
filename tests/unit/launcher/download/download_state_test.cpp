// The progress record's exact JSON form, the active-download record and its state file.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "launcher/download/download_state.h"
#include "launcher/text/json_text.h"
#include "launcher/download/progress_event.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/stage_names.h"
#include "support/temp_dir.h"
#include "support/user_profile.h"

using nlohmann::json;

namespace {

// append_json_double appends to a string, so starting from an empty one yields the text of this
// one number alone.
std::string double_text(double v) {
    std::string out;
    tl::append_json_double(out, v);
    return out;
}

// The expected texts are the shortest digits that read back exactly, always with a point or an
// exponent. Whole numbers below 1e16 keep ".0" (1e15 gives "1000000000000000.0"); from 1e16 on
// they take an exponent with no "+" or ".0". Small values stay decimal down to 0.00001, and
// 9.99e-6 takes an exponent. The sign of -0.0 survives, and infinity and NaN become null, since
// JSON has neither.
TEST(JsonDouble, ShortestRoundTripInFloatingPointForm) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {1000.0, "1000.0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {33.333333333333336, "33.333333333333336"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {18446744073709551615.0, "1.8446744073709552e19"},
        {1e300, "1e300"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        {2.5e-7, "2.5e-7"},
        {9.99e-6, "9.99e-6"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (auto [value, expected] : cases) {
        EXPECT_EQ(double_text(value), expected);
        // Only finite values are read back with strtod, since "null" does not parse to a number.
        if (std::isfinite(value)) {
            EXPECT_EQ(std::strtod(double_text(value).c_str(), nullptr), value) << expected;
        }
    }
}

// The field order is fixed (id, gameId, stage, progress, total, downloaded, speed, etaSeconds),
// and whole values such as 1000 are still written as 1000.0.
TEST(ProgressRecord, FieldOrderAndNumbersNeverInIntegerForm) {
    tl::ProgressPayload p{"dl", "valdrune", "downloading", 0.0, 1000.0, 250.0, 12.0, 62.5};
    EXPECT_EQ(tl::to_json_text(p),
              R"({"id":"dl","gameId":"valdrune","stage":"downloading","progress":0.0,"total":1000.0,)"
              R"("downloaded":250.0,"speed":12.0,"etaSeconds":62.5})");
    // A quote, backslash, newline, control byte and non-ASCII letter must be escaped well enough
    // that a JSON parser gets the same string back.
    p.gameId = "a\"b\\c\n\x01é";
    auto parsed = json::parse(tl::to_json_text(p));
    EXPECT_EQ(parsed["gameId"], "a\"b\\c\n\x01é");
}

// emit_progress goes through the typed record, so total 5 is written "5.0", found at the only
// place "total" occurs. emit_progress_value sends the given JSON as nlohmann writes it: keys in
// sorted order, and the integer 3 stays an integer.
TEST(ProgressRecord, EmitSendsOneProgressEventPerRecord) {
    tltest::FakeApp app;
    ASSERT_TRUE(tl::emit_progress(app, {"start", "g", "downloading", 0, 5, 0, 0, 0}));
    ASSERT_TRUE(tl::emit_progress_value(app, json{{"stage", "extracting"}, {"downloaded", 3}}));
    auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "progress");
    EXPECT_EQ(events[0].raw.find("\"total\":5.0"), events[0].raw.find("\"total\""));
    EXPECT_EQ(events[1].raw, R"({"downloaded":3,"stage":"extracting"})");
}

// Unlike the progress record, the state record writes its counts as plain integers. The Windows
// path's backslashes appear doubled in the JSON text.
const tl::DownloadState sample{true, "valdrune", 1000, 250, 40, "http://h/p.zip", "C:\\KrellVD\\valdrune.zip"};
const std::string sample_text =
    R"({"is_active":true,"game_id":"valdrune","total_size":1000,"downloaded":250,"speed":40,)"
    R"("url":"http://h/p.zip","dest_path":"C:\\KrellVD\\valdrune.zip"})";

TEST(DownloadStateJson, WrittenCompactInFieldOrderAndReadBack) {
    EXPECT_EQ(tl::to_json_text(sample), sample_text);
    auto back = tl::parse_download_state(sample_text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample);
}

// Accepted: surrounding whitespace, unknown keys (even ones holding an "is_active" deeper down),
// and the largest 64-bit unsigned count. Rejected: a byte-order mark, text or a second value after
// the object, a repeated key, a missing key, and a wrong type (a string or 0 for the flag, a
// number for a name). Also rejected: a negative, fractional, exponent-form, too-large or null
// count, an empty text, null, and an array.
TEST(DownloadStateJson, StrictReading) {
    const std::string max = "18446744073709551615";
    const std::string body =
        R"("game_id":"g","total_size":1,"downloaded":2,"speed":3,"url":"u","dest_path":"d")";
    const std::pair<std::string, bool> cases[] = {
        {"{\"is_active\":false," + body + "}", true},
        {" \n\t{\"is_active\":false," + body + "}\r\n ", true},
        {"{\"extra\":[1,{\"is_active\":1}],\"is_active\":false," + body + "}", true},
        {R"({"is_active":true,"game_id":"g","total_size":)" + max + R"(,"downloaded":0,"speed":0,"url":"u","dest_path":"d"})", true},
        {"\xEF\xBB\xBF{\"is_active\":false," + body + "}", false},
        {"{\"is_active\":false," + body + "} x", false},
        {"{\"is_active\":false," + body + "}{}", false},
        {"{\"is_active\":false,\"is_active\":true," + body + "}", false},
        {"{\"is_active\":false," + body + ",\"url\":\"u\"}", false},
        {R"({"game_id":"g","total_size":1,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {"{\"is_active\":\"false\"," + body + "}", false},
        {"{\"is_active\":0," + body + "}", false},
        {R"({"is_active":true,"game_id":1,"total_size":1,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {R"({"is_active":true,"game_id":"g","total_size":-1,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {R"({"is_active":true,"game_id":"g","total_size":1.5,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {R"({"is_active":true,"game_id":"g","total_size":1e3,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {R"({"is_active":true,"game_id":"g","total_size":18446744073709551616,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {R"({"is_active":true,"game_id":"g","total_size":null,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})", false},
        {"{\"is_active\":false,\"game_id\":\"\xC3\x28\"," + body.substr(12) + "}", false},
        {"", false},
        {"null", false},
        {"[]", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(tl::parse_download_state(text).has_value(), ok) << text;
}

// The state file in a user profile, with plain names and with a player's.
class StateFile : public testing::TestWithParam<tltest::StageNames> {
protected:
    // SetUp and TearDown reset the process-wide record and pause flag, so no test sees another's
    // leftovers.
    void SetUp() override {
        tl::DOWNLOAD_STATE().set({});
        tl::PAUSED().set(false);
    }
    void TearDown() override {
        tl::DOWNLOAD_STATE().set({});
        tl::PAUSED().set(false);
    }
    std::filesystem::path state_folder() const { return profile.state_folder(); }
    void write_raw(const std::string& text) {
        std::filesystem::create_directories(state_folder());
        std::ofstream(state_folder() / "download_state.json", std::ios::binary) << text;
    }
    tltest::TempDir dir;
    // The profile is placed under the temporary folder at a path chosen by the test parameter, so
    // each test runs once for each StageNames value.
    tltest::UserProfile profile{dir / tltest::profile_below_root(GetParam())};
};

TLTEST_WITH_BOTH_NAMES(StateFile);

// APPDATA wins when set. Otherwise the platform's fallback is used, and each step below is checked
// in that order.
TEST_P(StateFile, LivesUnderAppDataElseTheUsersDataFolder) {
    EXPECT_EQ(tl::download_state_path(), profile.data_folder() / "tessalylauncher" / "download_state.json");
    tltest::ScopedEnv appdata{"APPDATA", platform::to_text(dir / "appdata")};
    EXPECT_EQ(tl::download_state_path(), dir / "appdata" / "tessalylauncher" / "download_state.json");
#ifdef _WIN32
    // Windows knows no other folder: without APPDATA the name is relative to the working folder.
    appdata.set(std::nullopt);
    EXPECT_EQ(tl::download_state_path(), std::filesystem::path("tessalylauncher") / "download_state.json");
#else
    // Without APPDATA the XDG data folder holds it.
    tltest::ScopedEnv xdg{"XDG_DATA_HOME", platform::to_text(dir / "xdg")};
    appdata.set(std::nullopt);
    EXPECT_EQ(tl::download_state_path(), dir / "xdg" / "tessalylauncher" / "download_state.json");
    // A value that is no text (Windows values are UTF-16, set here from UTF-8: never so).
    appdata.set("bad\xFF");
    EXPECT_EQ(tl::download_state_path(), dir / "xdg" / "tessalylauncher" / "download_state.json");
#endif
}

// The downloader rewriting the file while the page asks for it: the reader finds the old record
// or the new one, never a torn or empty file.
TEST_P(StateFile, ReadersNeverSeeAHalfWrittenFile) {
    // Seeding a record first means the file exists from the start, so any "null" the reader sees
    // is a missing, torn or empty file.
    tl::write_download_state(sample);
    std::atomic<bool> writing{true};
    std::atomic<int> nulls{0}, reads{0};
    std::thread reader([&] {
        while (writing.load()) {
            if (tl::load_download_state() == "null") ++nulls;
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([w] {
            for (std::uint64_t i = 0; i < 300; ++i) {
                // The two writers differ in total, and the url length cycles through 0 to 49
                // characters, so consecutive records have different sizes.
                tl::write_download_state({true, "valdrune", 1000u * (w + 1), i, i, std::string(i % 50, 'u'), "d"});
            }
        });
    }
    for (auto& t : writers) t.join();
    writing = false;
    reader.join();
    EXPECT_EQ(nulls.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_NE(tl::load_download_state(), "null");
    std::size_t entries = 0;
    // Exactly one file may remain in the folder: no temporary files left by the writes.
    for (auto& e : std::filesystem::directory_iterator(state_folder())) entries += !e.is_directory();
    EXPECT_EQ(entries, 1u);
}

TEST_P(StateFile, WriteLoadDelete) {
    EXPECT_EQ(tl::load_download_state(), "null");
    tl::write_download_state(sample);
    EXPECT_EQ(tl::load_download_state(), sample_text);
    // The stage's game folder goes into the file as UTF-8 and comes back as it was.
    tl::DownloadState mine = sample;
    mine.dest_path = platform::to_text(dir / tltest::game_below_root(GetParam()) / "valdrune.zip");
    tl::write_download_state(mine);
    // load_download_state returns the same compact text that to_json_text produces for the record
    // written.
    EXPECT_EQ(tl::load_download_state(), tl::to_json_text(mine));
    {
        std::ifstream file(state_folder() / "download_state.json", std::ios::binary);
        EXPECT_EQ(json::parse(file)["dest_path"], mine.dest_path);
    }  // closed, so that Windows can delete it
    tl::delete_download_state();
    EXPECT_FALSE(std::filesystem::exists(tl::download_state_path()));
    // A second delete on a file that is already gone must neither fail nor throw.
    tl::delete_download_state();  // a missing file is no error
}

TEST_P(StateFile, LoadDropsUnknownKeysAndRestoresFieldOrder) {
    // The keys are stored in reverse with an unknown "x" among them; loading drops "x" and writes
    // the fields back in the fixed order.
    write_raw(R"({"dest_path":"d","url":"u","speed":3,"downloaded":2,"total_size":1,"game_id":"g","x":{},"is_active":true})");
    EXPECT_EQ(tl::load_download_state(),
              R"({"is_active":true,"game_id":"g","total_size":1,"downloaded":2,"speed":3,"url":"u","dest_path":"d"})");
    write_raw("");
    EXPECT_EQ(tl::load_download_state(), "null");
    // 2 << 20 is 2 MiB of trailing spaces. Although only whitespace follows the record, a file
    // that size reads as null, so load refuses files that large.
    write_raw(sample_text + std::string(2 << 20, ' '));  // far past any real record
    EXPECT_EQ(tl::load_download_state(), "null");
}

// load_download_state reads the file, while get_active_download reads the in-memory record, which
// is cleared here.
TEST_P(StateFile, LoadReportsTheFileNotTheLiveRecord) {
    tl::write_download_state(sample);
    tl::DOWNLOAD_STATE().set({});
    EXPECT_EQ(tl::load_download_state(), sample_text);
    EXPECT_EQ(tl::get_active_download(), "null");
}

struct SyncCase {
    std::uint64_t total, downloaded, speed;
    bool paused;
    std::string expect;
};

// Traced values: progress is downloaded / total * 100, so 250/1000 gives 25.0, and 1/3 gives
// 0.3333333333333333 * 100 = 33.33333333333333. The ETA is (total - downloaded) / speed: 750/50
// gives 15.0, and 2/3 gives 0.6666666666666666. Paused reports speed 0 and ETA 0. A zero total
// gives progress 0; downloaded past total gives 150.0 with ETA 0; a zero speed gives ETA 0.
TEST_P(StateFile, ActiveDownloadAnswer) {
    EXPECT_EQ(tl::get_active_download(), "null");
    const SyncCase cases[] = {
        {1000, 250, 50, false,
         R"({"id":"sync","gameId":"valdrune","stage":"downloading","progress":25.0,"total":1000.0,"downloaded":250.0,"speed":50.0,"etaSeconds":15.0})"},
        {1000, 250, 50, true,
         R"({"id":"sync","gameId":"valdrune","stage":"paused","progress":25.0,"total":1000.0,"downloaded":250.0,"speed":0.0,"etaSeconds":0.0})"},
        {0, 250, 50, false,
         R"({"id":"sync","gameId":"valdrune","stage":"downloading","progress":0.0,"total":0.0,"downloaded":250.0,"speed":50.0,"etaSeconds":0.0})"},
        {1000, 1500, 50, false,
         R"({"id":"sync","gameId":"valdrune","stage":"downloading","progress":150.0,"total":1000.0,"downloaded":1500.0,"speed":50.0,"etaSeconds":0.0})"},
        {1000, 0, 0, false,
         R"({"id":"sync","gameId":"valdrune","stage":"downloading","progress":0.0,"total":1000.0,"downloaded":0.0,"speed":0.0,"etaSeconds":0.0})"},
        {3, 1, 3, false,
         R"({"id":"sync","gameId":"valdrune","stage":"downloading","progress":33.33333333333333,"total":3.0,"downloaded":1.0,"speed":3.0,"etaSeconds":0.6666666666666666})"},
    };
    for (const auto& c : cases) {
        tl::DOWNLOAD_STATE().set({true, "valdrune", c.total, c.downloaded, c.speed, "u", "d"});
        tl::PAUSED().set(c.paused);
        EXPECT_EQ(tl::get_active_download(), c.expect);
    }
    // The bridge hands the text on as written, not re-serialised.
    tltest::FakeApp app;
    // Through the bridge the answer is the same text as the direct call, case 5 included.
    EXPECT_EQ(tltest::call_command(app, "get_active_download").json, cases[5].expect);
    tl::write_download_state(sample);
    EXPECT_EQ(tltest::call_command(app, "load_download_state").json, sample_text);
    // Clearing only the flag is enough to make the answer null, though every other field still
    // holds its value.
    tl::DOWNLOAD_STATE().with([](tl::DownloadState& s) { s.is_active = false; });
    EXPECT_EQ(tl::get_active_download(), "null");
}

}  // namespace
