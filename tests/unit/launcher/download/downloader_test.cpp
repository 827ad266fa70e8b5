// download_file against a real loopback server: records, files and state after each outcome.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "launcher/download/download_control.h"
#include "launcher/download/download_state.h"
#include "launcher/download/downloader.h"
#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "lib/archive/extraction.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/allocated_size.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/links.h"
#include "support/fixture_server.h"
#include "support/pinned_name.h"
#include "support/zip_writer.h"

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string ua =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 "
    "Safari/537.36";

std::vector<json> progress_records(const tltest::FakeApp& app) {
    std::vector<json> out;
    for (auto& e : app.events_named("progress")) out.push_back(e.payload);
    return out;
}

std::vector<std::string> ids(const std::vector<json>& records) {
    std::vector<std::string> out;
    for (auto& r : records) out.push_back(r["id"]);
    return out;
}

json header_map(const json& request) {
    json out = json::object();
    for (auto& h : request["headers"]) out[h[0].get<std::string>()] = h[1];
    return out;
}

class Downloader : public testing::TestWithParam<tltest::StageNames> {
protected:
    platform::Result<void> download(const std::string& path_and_query, std::uint64_t expected = 0) {
        return tl::download_file(app, server.url(path_and_query), dest_text(), "valdrune", expected);
    }
    std::future<platform::Result<void>> download_async(const std::string& path_and_query, std::uint64_t expected = 0) {
        return std::async(std::launch::async, [this, path_and_query, expected] { return download(path_and_query, expected); });
    }
    fs::path dest() const { return env.game() / "valdrune.zip"; }
    std::string dest_text() const { return platform::to_text(dest()); }
    fs::path partial() const { return env.game() / "valdrune.zip.partial"; }
    static bool wait_for_record(const tltest::FakeApp& recorder, const std::string& id) {
        return recorder.wait_for([&](auto& events) {
            for (auto& e : events)
                if (e.payload.value("id", "") == id) return true;
            return false;
        });
    }
    bool wait_for_record(const std::string& id) const { return wait_for_record(app, id); }

    // With the body held at gate "g" from byte `at`, lets it on to byte `to` more than one
    // report interval after the start, so a "dl" record comes however slow the machine is, and
    // holds it there, the download still under way.
    bool report_between_gates(const tltest::FakeApp& recorder, std::uint64_t at, std::uint64_t to) const {
        if (!wait_for_record(recorder, "start") || !server.wait_until_sent(at)) return false;
        std::this_thread::sleep_for(600ms);
        server.move_gate("g", to);
        return wait_for_record(recorder, "dl") && server.wait_until_sent(to);
    }
    bool report_between_gates(std::uint64_t at, std::uint64_t to) const { return report_between_gates(app, at, to); }

    tltest::DownloadEnv env{GetParam()};
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
};

TLTEST_WITH_BOTH_NAMES(Downloader);

TEST(PartialPath, ExtensionReplacedByZipPartial) {
    using platform::PathStyle;
    const std::tuple<std::string, PathStyle, std::string> cases[] = {
        {"/g/valdrune.zip", PathStyle::posix, "/g/valdrune.zip.partial"},
        {"/g/patch.dll", PathStyle::posix, "/g/patch.zip.partial"},
        {"/g/a.b.c", PathStyle::posix, "/g/a.b.zip.partial"},
        {"/g/readme", PathStyle::posix, "/g/readme.zip.partial"},
        {"/g/.config", PathStyle::posix, "/g/.config.zip.partial"},
        {"/g.d/readme", PathStyle::posix, "/g.d/readme.zip.partial"},
        {"file.", PathStyle::posix, "file.zip.partial"},
        {"C:\\K.D\\data\\patch.dll", PathStyle::windows, "C:\\K.D\\data\\patch.zip.partial"},
        {"C:\\K.D\\readme", PathStyle::windows, "C:\\K.D\\readme.zip.partial"},
        {"C:/K/.config", PathStyle::windows, "C:/K/.config.zip.partial"},
    };
    for (const auto& [dest, style, expected] : cases) EXPECT_EQ(tl::partial_path_for(dest, style), expected);
}

struct BodyCase {
    std::string query;
    std::uint64_t expected_size;
    double total;  // what the records measure against
};

TEST_P(Downloader, WholeBodyLandsAndAQuickDownloadSendsStartAndEndOnly) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(300000));
    const BodyCase cases[] = {
        {"", 7, 300000},
        {"?nolength=1", 300000, 300000},
        {"?nolength=close", 300000, 300000},
        {"?encoding=gzip", 300000, 300000},
        {"?encoding=br", 0, 0},
        {"?encoding=deflate&nolength=1", 0, 0},
        {"?redirect=3", 0, 300000},
        {"?extra=100", 0, 300000},
        {"?ctype=text/html", 0, 300000},
        {"?status=203", 0, 300000},
        // The same length twice, or as a list, is one length.
        {"?length2=300000", 0, 300000},
        {"?length=300000%2C%20300000", 0, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        app.join_tasks();
        auto before = progress_records(app).size();
        auto started = std::chrono::steady_clock::now();
        auto r = download("/pkg.zip" + c.query, c.expected_size);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(tltest::read_file(dest()) == body);
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_FALSE(fs::exists(env.state_file()));
        auto state = tl::DOWNLOAD_STATE().get();
        EXPECT_FALSE(state.is_active);
        EXPECT_EQ(state.total_size, static_cast<std::uint64_t>(c.total));
        EXPECT_EQ(state.url, server.url("/pkg.zip" + c.query));
        EXPECT_EQ(state.dest_path, dest_text());

        auto records = progress_records(app);
        records.erase(records.begin(), records.begin() + static_cast<long>(before));
        // A download done within the report interval sends no "dl" record; one that a busy
        // machine stretches past it may, but never more than one per interval.
        ASSERT_GE(records.size(), 2u);
        std::vector<std::string> between(records.size() - 2, "dl");
        EXPECT_EQ(ids({records.begin() + 1, records.end() - 1}), between);
        EXPECT_LE(between.size(), static_cast<std::size_t>(took / 500ms));
        EXPECT_EQ(records.front(), (json{{"id", "start"}, {"gameId", "valdrune"}, {"stage", "downloading"}, {"progress", 0.0},
                                         {"total", c.total}, {"downloaded", 0.0}, {"speed", 0.0}, {"etaSeconds", 0.0}}));
        EXPECT_EQ(records.back(), (json{{"id", "end"}, {"gameId", "valdrune"}, {"stage", "download_complete"},
                                        {"progress", 100.0}, {"total", c.total}, {"downloaded", c.total}, {"speed", 0.0},
                                        {"etaSeconds", 0.0}}));
    }
    auto raw = app.events_named("progress").back().raw;
    EXPECT_EQ(raw, R"({"id":"end","gameId":"valdrune","stage":"download_complete","progress":100.0,"total":300000.0,)"
                   R"("downloaded":300000.0,"speed":0.0,"etaSeconds":0.0})");
}

// The page expects the mirror's size, or 25 GiB when the mirror names none. A package without an
// announced length (chunked, encoded, ended by a close) is the body that ends cleanly, whatever
// that size says: it is measured against it, lands whole and installs.
TEST_P(Downloader, APackageWithoutALengthInstallsWhateverSizeThePageExpects) {
    tltest::ZipWriter zip;
    zip.add({"element/KrellValdrune.exe", "game"});
    zip.add({"element/data/world.pak", tltest::pattern_bytes(300000), 0});
    const std::string package = zip.bytes();
    env.serve("element.zip", package);
    const std::uint64_t fallback = 26843545600;  // the page's fallbackPackageSize
    const std::uint64_t real = package.size();
    for (const std::string query : {"?nolength=1", "?nolength=close", "?encoding=gzip", "?encoding=gzip&nolength=1"}) {
        for (std::uint64_t expected : {fallback, real - 1000, real + 1000}) {
            SCOPED_TRACE(query + " expected " + std::to_string(expected));
            fs::remove_all(env.game());
            fs::create_directories(env.game());
            tltest::FakeApp local;
            auto r = tl::download_file(local, server.url("/element.zip" + query), dest_text(), "valdrune", expected);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(progress_records(local).back()["total"], static_cast<double>(expected));
            EXPECT_TRUE(tltest::read_file(dest()) == package);
            auto installed = tl::extract_package(local, env.game_text(), false, std::nullopt);
            ASSERT_TRUE(installed) << installed.error();
            EXPECT_EQ(tl::find_game_exe(env.game_text()),
                      std::optional(platform::to_text(env.game() / "element" / "KrellValdrune.exe")));
        }
    }
}

TEST_P(Downloader, SendsExactlyItsTwoHeadersAndAsksForTheThreeEncodings) {
    env.serve("pkg.zip", "abc");
    ASSERT_TRUE(download("/pkg.zip"));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    auto headers = header_map(log[0]);
    EXPECT_EQ(headers["User-Agent"], ua);
    EXPECT_EQ(headers["Accept"], "*/*");
    EXPECT_EQ(headers["Accept-Encoding"], "gzip, br, deflate");
    for (auto& [name, value] : headers.items()) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Accept-Encoding")
            << "unexpected header " << name << ": " << value;
    }
}

TEST_P(Downloader, EmptyBodyGivesAnEmptyFile) {
    env.serve("empty.zip", "");
    ASSERT_TRUE(download("/empty.zip", 10));
    EXPECT_TRUE(fs::exists(dest()));
    EXPECT_EQ(fs::file_size(dest()), 0u);
    EXPECT_EQ(ids(progress_records(app)), (std::vector<std::string>{"start", "end"}));
}

struct ThrottledCase {
    std::string query;
    std::uint64_t expected_size;
    double total;
};

TEST_P(Downloader, ThrottledBodyReportsAtMostEveryHalfSecond) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(400000));
    const ThrottledCase cases[] = {
        {"?rate=250000", 0, 400000},
        {"?rate=250000&nolength=1", 0, 0},
        {"?rate=250000&nolength=1", 400000, 400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " expected " + std::to_string(c.expected_size));
        server.reset_log();  // and the gates: each case's gate "g" stands closed again
        tltest::FakeApp local;
        auto started = std::chrono::steady_clock::now();
        auto running = std::async(std::launch::async, [&] {
            return tl::download_file(local, server.url("/pkg.zip" + c.query + "&gate=g&gate_at=100000"), dest_text(),
                                     "valdrune", c.expected_size);
        });
        // Two holds, each past a report interval, bring a report each however a busy machine
        // bunches the blocks up; around them the rate sets the pace. The second hold is longer:
        // it counts from the first report's record, which comes a moment before the downloader
        // notes the report's time.
        ASSERT_TRUE(report_between_gates(local, 100000, 200000));
        std::this_thread::sleep_for(1s);
        server.open_gate("g");
        auto r = running.get();
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(tltest::read_file(dest()) == body);
        auto records = progress_records(local);
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(records.front()["id"], "start");
        EXPECT_EQ(records.back()["id"], "end");
        EXPECT_EQ(records.back()["downloaded"], c.total);
        double last = 0;
        for (std::size_t i = 1; i + 1 < records.size(); ++i) {
            const auto& r2 = records[i];
            ASSERT_EQ(r2["id"], "dl");
            double done = r2["downloaded"];
            EXPECT_GT(done, last);
            last = done;
            EXPECT_EQ(r2["total"], c.total);
            double speed = r2["speed"];
            EXPECT_GT(speed, 0.0);
            if (c.total == 0) {
                EXPECT_EQ(r2["progress"], 0.0);
            } else {
                EXPECT_DOUBLE_EQ(r2["progress"].get<double>(), done / c.total * 100.0);
            }
            double left = c.total > done ? c.total - done : 0;
            EXPECT_DOUBLE_EQ(r2["etaSeconds"].get<double>(), left / speed);
        }
        // At least the two that the holds bring, never more than one per 500 ms however long a
        // busy machine makes the download take.
        EXPECT_GE(records.size() - 2, 2u);
        EXPECT_LE(records.size() - 2, static_cast<std::size_t>(took / 500ms));
    }
}

TEST_P(Downloader, StateFileIsWrittenOnceAtTheStart) {
    env.serve("pkg.zip", tltest::pattern_bytes(300000));
    const std::string query = "/pkg.zip?gate=g&gate_at=100000";
    auto running = download_async(query, 5);
    ASSERT_TRUE(report_between_gates(100000, 200000));
    auto text = tl::load_download_state();
    EXPECT_EQ(text, tl::to_json_text(tl::DownloadState{true, "valdrune", 300000, 0, 0, server.url(query), dest_text()}));
    auto live = tl::DOWNLOAD_STATE().get();
    EXPECT_TRUE(live.is_active);
    EXPECT_GT(live.downloaded, 0u);
    EXPECT_GT(live.speed, 0u);
    server.open_gate("g");
    ASSERT_TRUE(running.get());
}

struct FailureCase {
    std::string query;
    std::string error_start;
};

// Only a 2xx answer with a body is the file: an empty answer (204, 304), a redirect that was
// not followed (no Location), a final or a lone interim 1xx and a status out of range fail like
// a 4xx, naming the status, and the old file stays.
TEST_P(Downloader, FailuresBeforeTheBodyRecordNothing) {
    env.serve("pkg.zip", "body");
    tl::DownloadState sentinel{true, "other", 1, 2, 3, "u", "d"};
    const FailureCase cases[] = {
        {"/pkg.zip?status=404", "Erro HTTP: 404 Not Found for " + server.url("/pkg.zip?status=404")},
        {"/pkg.zip?status=503", "Erro HTTP: 503 Service Unavailable for "},
        {"/missing.zip", "Erro HTTP: 404 Not Found for "},
        {"/pkg.zip?status=404&redirect=1", "Erro HTTP: 404 Not Found for " + server.url("/pkg.zip?status=404&redirect=0")},
        {"/pkg.zip?redirect=loop", "Erro conexao: "},
        {"/pkg.zip?status=204", "Erro HTTP: 204 No Content for " + server.url("/pkg.zip?status=204")},
        {"/pkg.zip?status=304", "Erro HTTP: 304 Not Modified for "},
        {"/pkg.zip?status=302", "Erro HTTP: 302 Found for "},
        {"/pkg.zip?status=300", "Erro HTTP: 300 Multiple Choices for "},
        {"/pkg.zip?status=101", "Erro HTTP: 101 Switching Protocols for "},
        {"/pkg.zip?status=103", "Erro HTTP: 103 Early Hints for "},
        {"/pkg.zip?status=600", "Erro HTTP: 600 for "},
        // No download asks for a range: a 206 is a piece of the file at best.
        {"/pkg.zip?status=206", "Erro HTTP: 206 Partial Content for " + server.url("/pkg.zip?status=206")},
        {"/pkg.zip?status=205", "Erro HTTP: 205 Reset Content for "},
        // Which of two lengths frames the body nobody can tell.
        {"/pkg.zip?length2=3", "Erro HTTP: differing Content-Length values 4 and 3 for " + server.url("/pkg.zip?length2=3")},
        {"/pkg.zip?length=4%2C%205", "Erro HTTP: differing Content-Length values 4 and 5 for "},
        {"/pkg.zip?nolength=1&length2=4%2C%205", "Erro HTTP: differing Content-Length values 4 and 5 for "},
        {"/pkg.zip?length=4%2Cx", "Erro HTTP: invalid Content-Length for "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        tl::DOWNLOAD_STATE().set(sentinel);
        tl::write_download_state(sentinel);
        std::ofstream(partial()) << "old partial";
        std::ofstream(dest()) << "old package";
        auto r = download(c.query, 4);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
        EXPECT_EQ(tl::DOWNLOAD_STATE().get(), sentinel);
        EXPECT_EQ(tltest::read_file(env.state_file()), tl::to_json_text(sentinel));
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_EQ(tltest::read_file(dest()), "old package");
    }
    EXPECT_TRUE(progress_records(app).empty());
}

TEST_P(Downloader, BadAddressesFailAsConnectionErrors) {
    for (const std::string url : {"not a url", "http://", "file:///etc/passwd", "ftp://127.0.0.1/x",
                                  "http://127.0.0.1:1/refused.zip"}) {
        auto r = tl::download_file(app, url, dest_text(), "valdrune", 0);
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().rfind("Erro conexao: ", 0), 0u) << url << ": " << r.error();
    }
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_TRUE(progress_records(app).empty());
}

TEST_P(Downloader, CutConnectionKeepsWhatWasWrittenAndTheActiveRecord) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(200000));
    for (std::string q : {"?cut_after=70000", "?short=130000", "?nolength=1&cut_after=70000"}) {
        SCOPED_TRACE(q);
        std::ofstream(dest()) << "old package";
        auto r = download("/pkg.zip" + q);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().find("Erro"), std::string::npos) << r.error();
        EXPECT_TRUE(tltest::read_file(partial()) == body.substr(0, 70000));
        EXPECT_EQ(tltest::read_file(dest()), "old package");
        EXPECT_TRUE(tl::DOWNLOAD_STATE().get().is_active);
        EXPECT_TRUE(fs::exists(env.state_file()));
    }
}

// Room is set aside only for a length the server announced, and given back when the body is cut;
// an expected size, which may be a guess, never takes room of its own.
TEST_P(Downloader, AnnouncedLengthIsSetAsideAndGivenBackWhenTheConnectionIsCut) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(200000));
    struct Case {
        std::string query;
        std::uint64_t expected;
        bool set_aside;  // room for the whole body while it arrives
    };
    const Case cases[] = {
        {"", 0, true},
        {"", 150000, true},  // a mirror's size a little under the announced length
        {"&nolength=1", 26843545600, false},  // the page's fallback size
        {"&nolength=close", 250000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " expected " + std::to_string(c.expected));
        server.reset_log();
        tltest::FakeApp local;
        auto url = server.url("/pkg.zip?gate=g&gate_at=70000&cut_after=100000" + c.query);
        auto running = std::async(std::launch::async,
                                  [&] { return tl::download_file(local, url, dest_text(), "valdrune", c.expected); });
        ASSERT_TRUE(wait_for_record(local, "start"));
        ASSERT_TRUE(server.wait_until_sent(70000));
        if (c.set_aside && tltest::sets_room_aside()) {
            EXPECT_GE(tltest::allocated_bytes(partial()), 200000u);
        }
        if (!c.set_aside) {
            EXPECT_LT(tltest::allocated_bytes(partial()), 4u << 20);
        }
        server.open_gate("g");
        auto r = running.get();
        if (c.query.find("close") != std::string::npos) continue;  // the close ends such a body
        ASSERT_FALSE(r);
        EXPECT_TRUE(tltest::read_file(partial()) == body.substr(0, 100000));
        EXPECT_LT(tltest::allocated_bytes(partial()), 200000u) << "the cut partial file keeps only its own length";
    }
}

TEST_P(Downloader, DestinationFolderFailsAfterTheWholeBody) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(50000));
    fs::create_directories(dest() / "inside");
    auto r = download("/pkg.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Erro ao remover arquivo antigo: ", 0), 0u) << r.error();
    EXPECT_TRUE(tltest::read_file(partial()) == body);
    EXPECT_TRUE(fs::is_directory(dest()));
    EXPECT_TRUE(tl::DOWNLOAD_STATE().get().is_active);
    EXPECT_TRUE(fs::exists(env.state_file()));
    EXPECT_EQ(ids(progress_records(app)), (std::vector<std::string>{"start"}));
}

TEST_P(Downloader, PartialFileThatCannotBeCreatedFailsWithTheSystemText) {
    env.serve("pkg.zip", "body");
    fs::create_directories(partial());  // deleting it as a file fails, and so does creating it
    auto r = download("/pkg.zip");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
    EXPECT_TRUE(tl::DOWNLOAD_STATE().get().is_active);
    EXPECT_TRUE(progress_records(app).empty());
}

TEST_P(Downloader, CancelWhilePausedEndsTheDownloadAndCleansUp) {
    env.serve("pkg.zip", tltest::pattern_bytes(2000000));
    std::ofstream(dest()) << "old package";
    auto running = download_async("/pkg.zip?gate=g&gate_at=500000", 2000000);
    ASSERT_TRUE(report_between_gates(500000, 1000000));
    tl::pause_download(app);
    ASSERT_TRUE(wait_for_record("pause"));
    server.open_gate("g");  // the next block finds the download paused
    auto cancel = std::async(std::launch::async, [] { tl::cancel_download(); });
    // The cancel flag is lowered again 500 ms after it was raised: a download that ended with
    // "Cancelado" saw it within that time.
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cancelado");
    cancel.get();
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(tltest::read_file(dest()), "old package");
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_FALSE(tl::DOWNLOAD_STATE().get().is_active);
    EXPECT_FALSE(tl::PAUSED().get());
    EXPECT_FALSE(tl::CANCEL().get());
    EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load());
    auto records = ids(progress_records(app));
    EXPECT_EQ(std::count(records.begin(), records.end(), "end"), 0);
}

TEST_P(Downloader, CancelWhileBlocksArriveIsSeenAtTheNextBlock) {
    env.serve("pkg.zip", tltest::pattern_bytes(2000000));
    // The gate stops the body half way, so however late the cancel comes the download is still
    // under way; until then blocks arrive at the rate.
    auto running = download_async("/pkg.zip?rate=400000&gate=g&gate_at=1000000");
    ASSERT_TRUE(wait_for_record("start"));
    tl::cancel_download();
    auto r = running.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cancelado");
    EXPECT_FALSE(fs::exists(partial()));
}

// A server that stops sending, before its head or inside the body (paused or not), never keeps
// a cancelled download alive: by the time the cancel answers, the download has ended, its
// partial file and what it set aside are gone, and a new download into the folder runs.
TEST_P(Downloader, CancelDuringAStallEndsTheDownloadAndFreesTheFolder) {
    auto fresh = env.serve("pkg.zip", tltest::pattern_bytes(50000));
    struct Case {
        std::string label;
        std::string query;
        bool in_body;
        bool paused;
    };
    const Case cases[] = {
        {"before the head", "?head_delay_ms=600000", false, false},
        {"in the body", "?stall_after=1000", true, false},
        {"in the body, paused", "?stall_after=1000", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.reset_log();
        std::ofstream(dest()) << "old package";
        // 4 GiB announced against an expected 100000: nothing is set aside for so far a lie.
        std::string url = server.url("/__bytes/4294967296" + c.query);
        tltest::FakeApp local;
        auto running = std::async(std::launch::async,
                                  [&] { return tl::download_file(local, url, dest_text(), "valdrune", 100000); });
        ASSERT_TRUE(server.wait_for_log(
            [&](const json& log) { return !log.empty() && (!c.in_body || log[0]["bytes_sent"] == 1000); }));
        if (c.in_body) {
            ASSERT_TRUE(local.wait_for([](auto& events) { return !events.empty(); }));
            EXPECT_LT(tltest::allocated_bytes(partial()), 4u << 20);
        }
        if (c.paused) tl::pause_download(local);
        tl::cancel_download();
        EXPECT_FALSE(fs::exists(partial()));
        auto again = download("/pkg.zip");
        ASSERT_TRUE(again) << again.error();
        auto r = running.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Cancelado");
        EXPECT_TRUE(tltest::read_file(dest()) == fresh);
        std::vector<std::string> sent;
        if (c.in_body) sent.push_back("start");
        if (c.paused) sent.push_back("pause");
        EXPECT_EQ(ids(progress_records(local)), sent);
    }
}

TEST_P(Downloader, PauseHoldsTheServerBackAndResumeFinishes) {
    constexpr std::size_t size = 256u << 20;
    // Held at the gate until the pause stands: on loopback the body would otherwise pass the
    // bound below in the moment the test takes to pause.
    auto running = download_async("/__bytes/" + std::to_string(size) + "?gate=g&gate_at=1048576");
    ASSERT_TRUE(wait_for_record("start"));
    tl::pause_download(app);
    server.open_gate("g");
    // Once the sender stops, what it managed to send stays bounded by the socket buffers and
    // the one block held in memory; an unpaused reader would take the whole body.
    std::uint64_t sent = 0;
    for (int stable = 0; stable < 5;) {
        std::this_thread::sleep_for(100ms);
        std::uint64_t now = server.requests()[0]["bytes_sent"];
        stable = now == sent ? stable + 1 : 0;
        sent = now;
    }
    EXPECT_LT(sent, size / 8);
    tl::resume_download();
    auto r = running.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::file_size(dest()), size);
}

TEST_P(Downloader, LeftoverPartialIsReplacedAndTheDestinationOnlyAtTheEnd) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(600000));
    std::ofstream(partial()) << std::string(900000, 'x');
    std::ofstream(dest()) << "old package";
    auto running = download_async("/pkg.zip?gate=g&gate_at=300000");
    ASSERT_TRUE(wait_for_record("start"));
    ASSERT_TRUE(server.wait_until_sent(300000));
    EXPECT_EQ(tltest::read_file(dest()), "old package");
    server.open_gate("g");
    ASSERT_TRUE(running.get());
    EXPECT_TRUE(tltest::read_file(dest()) == body);
}

// The old package is never removed first: a rename that fails keeps it whole.
TEST_P(Downloader, AFailedRenameKeepsTheOldPackageWhole) {
    env.serve("pkg.zip", tltest::pattern_bytes(50000));
    std::ofstream(dest()) << "old package";
    tltest::PinnedName pin(dest());
    REQUIRE_PINNED(pin);
    auto r = download("/pkg.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Erro ao renomear final: " + platform::system_error_text(tltest::PinnedName::refusal()));
    EXPECT_EQ(tltest::read_file(dest()), "old package");
    EXPECT_EQ(ids(progress_records(app)), (std::vector<std::string>{"start"}));
}

// Links planted at the partial file's and the package's names: both are replaced as names, and
// what they point at stays as it was.
TEST_P(Downloader, PlantedLinksAtItsNamesLeaveTheirTargetsUntouched) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(50000));
    fs::create_directories(env.game());
    auto outside = env.game().parent_path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.zip") << "precious";
    std::ofstream(outside / "other.bin") << "other";
    if (!tltest::make_file_link(outside / "precious.zip", dest()))
        GTEST_SKIP() << "this system lets the test plant no file link";
    ASSERT_TRUE(tltest::make_file_link(outside / "other.bin", partial()));
    ASSERT_TRUE(download("/pkg.zip"));
    EXPECT_EQ(fs::symlink_status(dest()).type(), fs::file_type::regular);
    EXPECT_TRUE(tltest::read_file(dest()) == body);
    EXPECT_EQ(tltest::read_file(outside / "precious.zip"), "precious");
    EXPECT_EQ(tltest::read_file(outside / "other.bin"), "other");
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial())));
}

}  // namespace
