// Faults the launcher must survive without losing what was already good: a write failing in the
// middle of an extraction over an old install, no memory inside libcurl's callbacks or the
// extraction, a launcher killed mid-download and started again, servers that lie about their
// bodies, a package deleted while it is being extracted, and extractions cancelled, failing or
// killed part-way, which must never leave a game that reads as installed. A full disk is in
// full_disk_faults_test.cpp. A launcher is killed as a child run of this program
// (support/child_role.h), so the same cases run on every system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <random>
#include <thread>

#include "launcher/download/download_state.h"
#include "launcher/download/downloader.h"
#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "lib/archive/extraction.h"
#include "platform/paths.h"
#include "support/child_role.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/file_size_limit.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t mib = 1024 * 1024;

// An application that runs out of memory when it is asked to send a chosen record.
class NoMemoryApp : public tltest::FakeApp {
public:
    NoMemoryApp(std::string key, std::string value) : m_key(std::move(key)), m_value(std::move(value)) {}
    platform::Result<void> emit(std::string_view name, std::string payload_json) override {
        if (json::parse(payload_json).value(m_key, "") == m_value) throw std::bad_alloc();
        return FakeApp::emit(name, std::move(payload_json));
    }

private:
    std::string m_key, m_value;
};

class DownloadFaults : public testing::Test {
protected:
    platform::Result<void> download(const std::string& path_and_query) {
        return tl::download_file(app, server.url(path_and_query), dest(), "valdrune", 0);
    }
    std::string dest() const { return (env.game() / "valdrune.zip").string(); }
    fs::path partial() const { return env.game() / "valdrune.zip.partial"; }

    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
};

// A body is held to its announced length. Without one, the body that ends cleanly is the file,
// whatever the expected size (a guess) says; that size bounds it only against a body that never
// ends: twice the expected size plus 64 MiB, counted in decoded bytes, so a small compressed
// answer that expands without end is stopped as it grows.
TEST_F(DownloadFaults, LyingAndBrokenServersFailCleanlyOrDeliverTheAnnouncedBody) {
    auto body = env.serve("pkg.zip", tltest::pattern_bytes(200000));
    struct Row {
        std::string path;
        std::uint64_t expected;
        bool ok;
        std::string prefix;  // of the error text
        std::size_t delivered = 200000;  // the leading bytes of the body that became the file
    };
    // 72 MiB of decoded bytes from a body of a few hundred KiB.
    const std::string bomb = "/__bytes/75497472?nolength=1&encoding=";
    const std::string endless = "the body passed 67110864 bytes without ending: twice its expected size of 1000";
    for (const Row& row : std::vector<Row>{
             {"/pkg.zip?extra=50000", 0, true, ""},    // more bytes than announced: the announced body
             {"/pkg.zip?short=1000", 0, false, ""},    // fewer: the client's own text, no prefix
             {"/pkg.zip?reset_after=70000", 0, false, ""},  // connection reset mid-body
             {"/pkg.zip?redirect=loop", 0, false, "Erro conexao: "},
             // No length announced: the body ends where the server ends it.
             {"/pkg.zip?nolength=close", 200000, true, ""},
             {"/pkg.zip?nolength=1", 250000, true, ""},
             {"/pkg.zip?nolength=1", 150000, true, ""},
             {"/pkg.zip?nolength=1", 1, true, ""},
             // A close is the end of such a body: nothing tells a cut from it.
             {"/pkg.zip?nolength=close&cut_after=70000", 200000, true, "", 70000},
             // Chunks end with a last chunk of their own: a cut before it is a failure.
             {"/pkg.zip?nolength=1&cut_after=70000", 200000, false, ""},
             // Encoded: the announced length is the encoded one, so the body is not held to it.
             {"/pkg.zip?encoding=gzip", 200000, true, ""},
             {"/pkg.zip?encoding=gzip", 150000, true, ""},
             {"/pkg.zip?encoding=gzip", 0, true, ""},
             {bomb + "gzip", 1000, false, endless},
             {bomb + "br", 1000, false, endless},
             {"/__bytes/75497472?encoding=deflate", 1000, false, endless},
             // An announced length wins over the expected size.
             {"/pkg.zip", 150000, true, ""},
             {"/pkg.zip", 250000, true, ""},
         }) {
        SCOPED_TRACE(row.path + " expected " + std::to_string(row.expected));
        std::ofstream(dest()) << "old package";
        auto r = tl::download_file(app, server.url(row.path), dest(), "valdrune", row.expected);
        ASSERT_EQ(r.ok(), row.ok) << (r ? "" : r.error());
        if (row.ok) {
            EXPECT_TRUE(tltest::read_file(dest()) == body.substr(0, row.delivered));
            continue;
        }
        EXPECT_EQ(r.error().rfind(row.prefix, 0), 0u) << r.error();
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(tltest::read_file(dest()), "old package");
        if (fs::exists(partial())) {
            auto got = tltest::read_file(partial());
            if (row.path.starts_with("/pkg.zip")) {
                EXPECT_TRUE(body.compare(0, got.size(), got) == 0) << "the partial file holds a prefix of the body";
            }
            if (row.expected > 0) {
                EXPECT_LE(got.size(), 2 * row.expected + 64 * mib);
            }
        }
    }
}

TEST_F(DownloadFaults, NoMemoryInsideTheHeaderCallbackIsTheDownloadsAnswer) {
    env.serve("pkg.zip", tltest::pattern_bytes(100000));
    std::ofstream(dest()) << "old package";
    NoMemoryApp starved("id", "start");  // "start" is sent from libcurl's header callback
    auto r = tl::download_file(starved, server.url("/pkg.zip"), dest(), "valdrune", 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Erro no download: memória insuficiente");
    EXPECT_EQ(tltest::read_file(dest()), "old package");
    // The partial file is free again: the next download runs.
    ASSERT_TRUE(download("/pkg.zip").ok());
    EXPECT_TRUE(tltest::read_file(dest()) == tltest::pattern_bytes(100000));
}

// The launcher of the first run: it stalls after 100000 bytes and is killed there.
void first_download_run(const json& args) {
    tltest::FakeApp first_run;
    (void)tl::download_file(first_run, args["url"].get<std::string>(), args["dest"].get<std::string>(), "valdrune",
                            300000);
}
const bool first_download_run_role = tltest::register_child_role("first download run", &first_download_run);

TEST_F(DownloadFaults, LauncherKilledMidDownloadThenStartedAgain) {
    env.serve("pkg.zip", tltest::pattern_bytes(300000));
    tltest::TempDir scratch;
    auto child = tltest::start_in_child_role("first download run",
                                             {{"url", server.url("/pkg.zip?stall_after=100000")}, {"dest", dest()}},
                                             scratch / "first_run.log");
    ASSERT_EQ(child->error(), "");
    const bool stalled = child->wait_until(
        [&] {
            // The body waits in the write buffer, so the partial file is still empty on disk.
            auto log = server.requests();
            return fs::exists(env.state_file()) && fs::exists(partial()) && !log.empty() &&
                   log[0].value("bytes_sent", 0) >= 100000;
        },
        30s);
    child->kill();
    ASSERT_TRUE(stalled) << "the first run never reached the stall: " << tltest::read_file(scratch / "first_run.log");

    // The second run: nothing active in memory, the stale record on disk, the leftover partial file.
    EXPECT_EQ(tl::get_active_download(), "null");
    auto saved = json::parse(tl::load_download_state());
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["is_active"], true);
    EXPECT_EQ(saved["total_size"], 300000);
    EXPECT_EQ(saved["dest_path"], dest());
    auto probe = tl::check_game_files(env.game().string());
    EXPECT_FALSE(fs::exists(partial())) << "the probe removes the leftover partial file";
    EXPECT_EQ(probe["zipExists"], false);

    ASSERT_TRUE(download("/pkg.zip").ok());
    EXPECT_TRUE(tltest::read_file(dest()) == tltest::pattern_bytes(300000));
    EXPECT_FALSE(fs::exists(env.state_file()));
}

// Calls `at_point` at the `nth` periodic record sent after `past` bytes have been written.
class InterruptingApp : public tltest::FakeApp {
public:
    InterruptingApp(std::uint64_t past, int nth, std::function<void()> at_point)
        : m_past(past), m_left(nth), m_at_point(std::move(at_point)) {}
    platform::Result<void> emit(std::string_view name, std::string payload_json) override {
        auto record = json::parse(payload_json);
        if (record.value("statusText", "") == "EXTRAINDO" && record.value("extracted", std::uint64_t{0}) > m_past &&
            --m_left == 0)
            m_at_point();
        return FakeApp::emit(name, std::move(payload_json));
    }

private:
    std::uint64_t m_past;
    int m_left;
    std::function<void()> m_at_point;
};

class ExtractionFaults : public testing::Test {
protected:
    void SetUp() override { tl::EXTRACTION_CANCELLED.store(false); }
    fs::path storage() const { return dir / "game"; }
    tltest::TempDir dir;
    tltest::FakeApp app;
};

// Re-extracting over an install while the second file's write fails (a file-size limit stands
// in for a nearly full disk): the answer is that write's failure, the first file is new, the
// second keeps its old bytes (a file is put in place only whole), and the third file, which
// comes after the failure, keeps its old bytes too.
TEST_F(ExtractionFaults, AFailedWriteEndsTheRunBeforeTheNextFileIsTouched) {
    REQUIRE_FILE_SIZE_LIMIT();
    constexpr std::size_t limit = 64 * 1024;
    struct Row {
        std::size_t second_size;
        const char* prefix;  // a file still in the buffer fails at its flush
    };
    for (const Row& row : {Row{200 * 1024, "Erro flush: "}, Row{3 * mib, "Erro escrita: "}}) {
        SCOPED_TRACE(row.prefix);
        tltest::TempDir scratch;
        fs::path store = scratch / "game";
        fs::create_directories(store / "data");
        std::ofstream(store / "a.txt") << "old a";
        std::ofstream(store / "data" / "b.bin") << "old b";
        std::ofstream(store / "data" / "c.txt") << "old c, the one that must survive";
        tltest::ZipWriter zip;
        zip.add({.name = "a.txt", .data = "new a"});
        zip.add({.name = "data/b.bin", .data = tltest::pattern_bytes(row.second_size)});
        zip.add({.name = "data/c.txt", .data = "new c"});
        zip.write_file(store / "valdrune.zip");
        auto package = tltest::read_file(store / "valdrune.zip");

        platform::Result<std::string> r = std::string();
        {
            tltest::FileSizeLimit fsize(limit);
            r = tl::extract_package(app, store.string(), true, std::nullopt);
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind(row.prefix, 0), 0u) << r.error();
        EXPECT_NE(r.error().find("os error 27"), std::string::npos) << r.error();
        EXPECT_EQ(tltest::read_file(store / "a.txt"), "new a");
        EXPECT_EQ(tltest::read_file(store / "data" / "b.bin"), "old b");
        EXPECT_EQ(tltest::read_file(store / "data" / "c.txt"), "old c, the one that must survive");
        EXPECT_TRUE(tltest::read_file(store / "valdrune.zip") == package);
    }
}

TEST_F(ExtractionFaults, NoMemoryWhileExtractingIsTheAnswerAndTheProcessLives) {
    tltest::ZipWriter zip;
    zip.add({.name = "big.bin", .data = tltest::pattern_bytes(3 * mib)});
    fs::create_directories(storage());
    zip.write_file(storage() / "valdrune.zip");
    NoMemoryApp starved("statusText", "EXTRAINDO");  // thrown with a file open and bytes in flight
    testing::internal::CaptureStdout();
    auto a = tltest::call_command(starved, "extract_game_files", {{"storageLocation", storage().string()}});
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(a.handled);
    EXPECT_EQ(a.error(), "Erro na extração: memória insuficiente");
    // The folder is free again.
    tltest::FakeApp fed;
    testing::internal::CaptureStdout();
    auto again = tltest::call_command(fed, "extract_game_files", {{"storageLocation", storage().string()}});
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.json, "\"Extração concluída: 1 arquivos\"");
}

TEST_F(ExtractionFaults, PackageDeletedWhileExtractingStillGivesEveryFile) {
    tltest::ZipWriter zip;
    constexpr int files = 40;
    for (int i = 0; i < files; ++i)
        zip.add({.name = "f" + std::to_string(i), .data = tltest::pattern_bytes(mib + static_cast<std::size_t>(i))});
    fs::create_directories(storage());
    zip.write_file(storage() / "valdrune.zip");

    // Deleted at the first periodic record, from inside the run: certainly while the run reads
    // the package, however quickly it would otherwise have ended.
    std::error_code removed;
    InterruptingApp deleting(0, 1, [&] { fs::remove(storage() / "valdrune.zip", removed); });
    auto r = tl::extract_package(deleting, storage().string(), true, 0);
    EXPECT_FALSE(removed) << removed.message();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Extração concluída: " + std::to_string(files) + " arquivos");
    for (int i = 0; i < files; ++i)
        EXPECT_TRUE(tltest::read_file(storage() / ("f" + std::to_string(i))) ==
                    tltest::pattern_bytes(mib + static_cast<std::size_t>(i)))
            << i;
}


// An extraction over a game folder that stops after the executable is in place (archive order:
// a file, the executable, two more files): by a cancel, by a damaged later entry, or by a kill
// of the process at a record chosen at random. The executable is on disk, but the game does not
// read as installed and the package stays, so the panel offers the install again; a complete
// run then finishes the install.
enum class Interruption { cancel, damaged_entry, kill };

// The extraction of a run that is killed at the chosen record: there it leaves the mark `held`
// and waits to be killed, the files before it landing or landed.
void extraction_held_at_record(const json& args) {
    const fs::path held_mark = args["held"].get<std::string>();
    InterruptingApp held(args["past"].get<std::uint64_t>(), args["nth"].get<int>(), [&] {
        std::ofstream(held_mark) << "h";
        for (;;) std::this_thread::sleep_for(1h);
    });
    (void)tl::extract_package(held, args["store"].get<std::string>(), true, std::nullopt);
}
const bool extraction_held_role =
    tltest::register_child_role("extraction held at a record", &extraction_held_at_record);

TEST_F(ExtractionFaults, AnInterruptedExtractionNeverReadsAsInstalledAndARerunFinishesIt) {
    struct Row {
        const char* name;
        Interruption how;
        std::string exe_at;  // the executable's entry, in one of the probe's three places
        bool old_install;    // a complete older install stands in the folder before the run
    };
    const Row rows[] = {
        {"cancel over a fresh folder", Interruption::cancel, "KrellValdrune.exe", false},
        {"damaged entry over an old install", Interruption::damaged_entry, "element/KrellValdrune.exe", true},
        {"kill over a fresh folder", Interruption::kill, "valdrune/KrellValdrune.exe", false},
        {"kill over an old install", Interruption::kill, "KrellValdrune.exe", true},
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
        tltest::TempDir scratch;
        const fs::path store = scratch / "game";
        fs::create_directories(store / "data");
        const std::string first = tltest::pattern_bytes(mib + 5), later = tltest::pattern_bytes(3 * mib + 7);
        if (row.old_install) {
            fs::create_directories((store / row.exe_at).parent_path());
            std::ofstream(store / row.exe_at) << "old exe";
            std::ofstream(store / "data" / "a.bin") << "old a";
        }
        auto package_of = [&](bool damaged) {
            tltest::ZipWriter zip;
            zip.add({.name = "data/a.bin", .data = first});
            zip.add({.name = row.exe_at, .data = "new exe"});
            zip.add({.name = "data/b.bin", .data = later});
            zip.add({.name = "data/c.bin", .data = later, .crc = damaged ? std::optional<std::uint32_t>(0xBAD) : std::nullopt});
            zip.write_file(store / "valdrune.zip");
            return tltest::read_file(store / "valdrune.zip");
        };
        const std::string package = package_of(row.how == Interruption::damaged_entry);
        const std::uint64_t past_exe = first.size() + 7;
        const int nth = std::uniform_int_distribution<int>(1, 4)(rng);  // b.bin and c.bin send at least four

        if (row.how == Interruption::kill) {
            const fs::path held_mark = scratch / "held", log = scratch / "killed_run.log";
            auto child = tltest::start_in_child_role(
                "extraction held at a record",
                {{"store", store.string()}, {"past", past_exe}, {"nth", nth}, {"held", held_mark.string()}}, log);
            ASSERT_EQ(child->error(), "");
            const bool held = child->wait_until([&] { return fs::exists(held_mark); }, 60s);
            // The executable's entry came before the hold: wait until the writer has put it in place.
            const bool exe_landed =
                held && child->wait_until([&] { return tltest::read_file(store / row.exe_at) == "new exe"; }, 10s);
            child->kill();
            ASSERT_TRUE(held) << "the run ended before the chosen record: " << tltest::read_file(log);
            EXPECT_TRUE(exe_landed);
        } else {
            InterruptingApp stopping(past_exe, nth, [&] {
                if (row.how == Interruption::cancel) tl::EXTRACTION_CANCELLED.exchange(true);
            });
            testing::internal::CaptureStdout();
            auto r = tl::extract_package(stopping, store.string(), true, std::nullopt);
            (void)testing::internal::GetCapturedStdout();
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), row.how == Interruption::cancel ? "Cancelado" : "Erro leitura: Invalid checksum");
            EXPECT_EQ(tltest::read_file(store / row.exe_at), "new exe");
        }

        // Not installed: the panel offers "INSTALAR" with the package kept, or "BAIXAR" where the
        // package was damaged and has gone; nor can the game start.
        const bool kept = row.how != Interruption::damaged_entry;
        auto probe = tl::check_game_files(store.string());
        EXPECT_EQ(probe["exeExists"], false) << probe.dump();
        EXPECT_EQ(probe["zipExists"], kept);
        EXPECT_EQ(probe["zipSize"], kept ? package.size() : 0);
        EXPECT_EQ(fs::exists(store / "valdrune.zip") && tltest::read_file(store / "valdrune.zip") == package, kept);
        EXPECT_FALSE(tl::find_game_exe(store.string()));
        // Files still go where the executable stands.
        EXPECT_EQ(tl::game_dir_of(store.string()), platform::to_text((store / row.exe_at).parent_path()));

        // A complete run (of a package downloaded again, where the last one was damaged).
        if (row.how == Interruption::damaged_entry) package_of(false);
        testing::internal::CaptureStdout();
        tl::EXTRACTION_CANCELLED.exchange(false);
        auto again = tl::extract_package(app, store.string(), true, std::nullopt);
        (void)testing::internal::GetCapturedStdout();
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, "Extração concluída: 4 arquivos");
        probe = tl::check_game_files(store.string());
        EXPECT_EQ(probe["exeExists"], true) << probe.dump();
        EXPECT_EQ(probe["exePath"], (store / row.exe_at).lexically_normal().string());  // in the system's spelling
        EXPECT_FALSE(fs::exists(store / "valdrune.zip"));
        EXPECT_TRUE(tltest::read_file(store / "data" / "a.bin") == first);
        EXPECT_TRUE(tltest::read_file(store / "data" / "c.bin") == later);
    }
}

}  // namespace
