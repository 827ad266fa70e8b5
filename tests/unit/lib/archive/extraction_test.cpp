// The package extraction through its commands: records, console lines, answers, what lands on
// disk (the whole tree, so nothing escapes the storage folder), cancels and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "lib/archive/extraction.h"
#include "lib/archive/extraction_commands.h"
#include "platform/paths.h"
#include "platform/placed_files.h"
#include "platform/process.h"
#include "support/fake_app.h"
#include "support/file_size_limit.h"
#include "support/links.h"
#include "support/pinned_name.h"
#include "support/stage_names.h"
#include "support/std_symlinks.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;
using tltest::call_command;
using tltest::FakeApp;
using tltest::ZipEntrySpec;
using tltest::ZipWriter;

namespace {

const std::string fixtures = std::string(TL_SOURCE_DIR) + "/tests/fixtures/zip/";
constexpr std::size_t mib = 1024 * 1024;

// Every path below `root` with its kind and size: "dir", "file <size>" or "link".
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        auto st = it->symlink_status();
        std::string kind = fs::is_symlink(st) ? "link"
                           : fs::is_directory(st) ? "dir"
                                                  : "file " + std::to_string(fs::file_size(it->path()));
        // UTF-8 with "/" on every system, as the entries name them.
        std::string name = platform::to_text(fs::relative(it->path(), root));
        std::replace(name.begin(), name.end(), '\\', '/');
        out[name] = kind;
    }
    return out;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>('a' + rng() % 16);
    return s;
}

ZipEntrySpec entry(std::string name, std::string data, std::uint16_t method = 8) {
    ZipEntrySpec e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

// A storage folder inside a scratch folder, so a test sees whatever lands beside it too. With a
// player's names the storage folder is "Jogos [PT-BR]/Valdrune Gonçalves" below the temporary
// folder and the scratch folder the first of them.
struct Scene {
    explicit Scene(tltest::StageNames names = tltest::StageNames::plain)
        : store(names == tltest::StageNames::plain ? root / "store" : root / tltest::game_below_root(names)) {
        fs::create_directories(store);
    }
    void put(const ZipWriter& w) const { w.write_file(package); }
    void put_fixture(const std::string& name) const { fs::copy_file(fixtures + name, package); }
    // The storage folder as the page sends it.
    std::string store_text() const { return platform::to_text(store); }
    // The scratch folder's tree, with the storage folder named "store" whatever its name.
    std::map<std::string, std::string> scratch_tree() const {
        const std::string name = platform::to_text(store.filename());
        std::map<std::string, std::string> out;
        for (auto& [path, kind] : tree(scratch)) {
            bool in_store = path == name || path.starts_with(name + "/");
            out[in_store ? "store" + path.substr(name.size()) : path] = kind;
        }
        return out;
    }

    tltest::TempDir root;
    fs::path store;
    fs::path scratch = store.parent_path();
    fs::path package = store / "valdrune.zip";
};

// The tests of the extraction itself run with plain names and with a player's.
class Extraction : public testing::TestWithParam<tltest::StageNames> {};
TLTEST_WITH_BOTH_NAMES(Extraction);

struct Run {
    tltest::Answer answer;
    std::vector<std::string> console;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

Run extract(FakeApp& app, const std::string& folder, json extra = json::object()) {
    json args = {{"storageLocation", folder}};
    args.update(extra);
    testing::internal::CaptureStdout();
    auto a = call_command(app, "extract_game_files", args);
    return {a, lines(testing::internal::GetCapturedStdout())};
}

std::vector<json> records(const FakeApp& app) {
    std::vector<json> out;
    for (auto& e : app.events_named("progress")) out.push_back(e.payload);
    return out;
}

std::vector<std::string> raw_records(const FakeApp& app) {
    std::vector<std::string> out;
    for (auto& e : app.events_named("progress")) out.push_back(e.raw);
    return out;
}

// An application that raises the extraction's cancel flag when it is sent a chosen record.
class CancellingApp : public FakeApp {
public:
    explicit CancellingApp(std::string status_text) : m_status(std::move(status_text)) {}
    platform::Result<void> emit(std::string_view name, std::string payload_json) override {
        if (json::parse(payload_json).value("statusText", "") == m_status && !m_fired) {
            m_fired = true;
            tl::EXTRACTION_CANCELLED.exchange(true);
        }
        return FakeApp::emit(name, std::move(payload_json));
    }

private:
    std::string m_status;
    bool m_fired = false;
};

}  // namespace

TEST_P(Extraction, RealPackageGivesItsRecordsConsoleLinesTreeAndAnswer) {
    Scene s{GetParam()};
    s.put_fixture("methods.zip");
    auto package_size = fs::file_size(s.package);
    // An existing file is truncated and rewritten; an existing folder stays.
    fs::create_directories(s.store / "dir");
    std::ofstream(s.store / "dir" / "stored.bin") << std::string(5 * mib, 'o');
    std::ofstream(s.store / "dir" / "keep.txt") << "mine";

    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 5 arquivos");

    const std::map<std::string, std::string> want = {
        {"dir", "dir"},
        {"dir/keep.txt", "file 4"},
        {"dir/stored.bin", "file 70000"},
        {"deflate.txt", "file 2571103"},
        {"bzip2.txt", "file 900000"},
        {"pasta", "dir"},
        {"pasta/ação ünïcode.txt", "file 14"},
        {"empty.txt", "file 0"},
    };
    EXPECT_EQ(tree(s.store), want);  // the package is gone too
    EXPECT_EQ(read_text(s.store / platform::from_text("pasta/ação ünïcode.txt")), "nome em UTF-8\n");

    const std::string package = platform::to_text(s.store / "valdrune.zip");
    const std::vector<std::string> console = {
        "🚀 Iniciando extração OTIMIZADA: " + package,
        "📦 ZIP contém 6 arquivos (~" + std::to_string(package_size) + " bytes)",
        "✅ Extração OTIMIZADA concluída: 5 arquivos, 3541117 bytes",
        "🗑️ Arquivo zip apagado com sucesso após extração!",
    };
    EXPECT_EQ(run.console, console);

    auto raw = raw_records(app);
    ASSERT_GE(raw.size(), 3u);
    EXPECT_EQ(raw.front(), "{\"downloaded\":0,\"gameId\":\"valdrune\",\"progress\":0.0,\"speed\":0.0,\"stage\":"
                           "\"extracting\",\"statusText\":\"PREPARANDO...\",\"total\":" +
                               std::to_string(package_size) + "}");
    EXPECT_EQ(raw.back(), "{\"downloaded\":3541117,\"gameId\":\"valdrune\",\"progress\":100.0,\"speed\":0.0,"
                          "\"stage\":\"finished\",\"statusText\":\"EXTRAÇÃO CONCLUÍDA\",\"total\":3541117}");

    // Periodic records: at least 1 MiB apart until the sample renews, progress following the
    // bytes against the package's (compressed) length, held at 99.
    auto recs = records(app);
    std::uint64_t last = 0;
    for (std::size_t i = 1; i + 1 < recs.size(); ++i) {
        const auto& r = recs[i];
        std::vector<std::string> keys;
        for (auto& [k, v] : r.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"downloaded", "extracted", "gameId", "progress", "speed", "stage",
                                                  "statusText", "total"}));
        EXPECT_EQ(r["statusText"], "EXTRAINDO");
        EXPECT_TRUE(r["progress"].is_number_float() && r["speed"].is_number_float());
        EXPECT_TRUE(r["extracted"].is_number_unsigned());
        auto extracted = r["extracted"].get<std::uint64_t>();
        EXPECT_GE(extracted, mib);
        EXPECT_GT(extracted, last);
        last = extracted;
        double expect = std::min(static_cast<double>(extracted) / static_cast<double>(package_size) * 100.0, 99.0);
        EXPECT_DOUBLE_EQ(r["progress"].get<double>(), expect);
        EXPECT_EQ(r["total"], package_size);
    }
    EXPECT_EQ(recs[recs.size() - 2]["progress"], 99.0);
}

TEST_P(Extraction, ZipSizeZeroReportsTheShareOfFilesCompleted) {
    Scene s{GetParam()};
    ZipWriter w;
    constexpr std::size_t per_file = 3 * mib / 2;
    w.add(entry("folder/", "", 0));
    for (int i = 0; i < 3; ++i) w.add(entry("f" + std::to_string(i), noise(per_file, i), 0));
    s.put(w);

    FakeApp app;
    auto run = extract(app, s.store_text(), {{"zipSize", std::uint64_t{0}}});
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 3 arquivos");
    auto recs = records(app);
    EXPECT_EQ(recs.front()["total"], 0);
    ASSERT_GE(recs.size(), 5u);
    for (std::size_t i = 1; i + 1 < recs.size(); ++i) {
        auto extracted = recs[i]["extracted"].get<std::uint64_t>();
        std::size_t done_before = (extracted - 1) / per_file;  // files finished before this one
        EXPECT_DOUBLE_EQ(recs[i]["progress"].get<double>(), static_cast<double>(done_before) / 4.0 * 100.0)
            << extracted;
        EXPECT_EQ(recs[i]["total"], 0);
    }
}

TEST_P(Extraction, NoRecordsWhenNotReporting) {
    Scene s{GetParam()};
    s.put_fixture("methods.zip");
    FakeApp app;
    auto run = extract(app, s.store_text(), {{"reportProgress", false}, {"zipSize", std::uint64_t{10}}});
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_TRUE(app.events().empty());
}

TEST_P(Extraction, MissingPackageNotAZipAndEmptyArchive) {
    {
        Scene s{GetParam()};
        FakeApp app;
        tl::EXTRACTION_CANCELLED.exchange(true);
        auto run = extract(app, s.store_text());
        EXPECT_EQ(run.answer.error(), "Arquivo valdrune.zip não encontrado");
        EXPECT_TRUE(run.console.empty());
        EXPECT_TRUE(app.events().empty());
        EXPECT_FALSE(tl::EXTRACTION_CANCELLED.load());  // cleared first, whatever follows
    }
    {
        Scene s{GetParam()};
        std::ofstream(s.package) << "this is no zip archive";
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_EQ(run.answer.error(), "ZIP inválido: invalid Zip archive: Could not find central directory end");
        EXPECT_TRUE(app.events().empty());
        // Nothing is created, and the file that is no package goes.
        EXPECT_EQ(s.scratch_tree(), (std::map<std::string, std::string>{{"store", "dir"}}));
    }
    {
        Scene s{GetParam()};
        s.put(ZipWriter());
        FakeApp app;
        auto run = extract(app, s.store_text());
        ASSERT_TRUE(run.answer.ok) << run.answer.json;
        EXPECT_EQ(run.answer.value(), "Extração concluída: 0 arquivos");
        auto raw = raw_records(app);
        ASSERT_EQ(raw.size(), 2u);
        EXPECT_NE(raw[0].find("\"total\":22}"), std::string::npos) << raw[0];
        EXPECT_EQ(raw[1], "{\"downloaded\":0,\"gameId\":\"valdrune\",\"progress\":100.0,\"speed\":0.0,\"stage\":"
                          "\"finished\",\"statusText\":\"EXTRAÇÃO CONCLUÍDA\",\"total\":0}");
        EXPECT_FALSE(fs::exists(s.package));
        EXPECT_EQ(run.console.size(), 4u);
    }
}

// A folder another operation holds is refused with its name as the page sent it, in UTF-8,
// and nothing is touched.
TEST_P(Extraction, ARefusalNamesTheFolderAsSent) {
    Scene s{GetParam()};
    s.put_fixture("methods.zip");
    auto update = tl::claim_operation(tl::Operation::update, s.store);
    ASSERT_TRUE(update);
    FakeApp app;
    auto run = extract(app, s.store_text());
    EXPECT_EQ(run.answer.error(), "Atualização já em andamento: " + s.store_text());
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(s.scratch_tree(), (std::map<std::string, std::string>{
                                    {"store", "dir"}, {"store/valdrune.zip", "file " + std::to_string(fs::file_size(s.package))}}));
}

TEST_P(Extraction, HostileNamesWriteNothingOutsideTheFolder) {
    Scene s{GetParam()};
    ZipWriter w;
    for (const std::string name : {"../x", "a/../../x", "C:\\x", "\\x", "//host/share/x", "\\\\?\\C:\\x",
                                   "..\\x", "/tmp/tl-escape-x"})
        w.add(entry(name, "escaped"));
    w.add(entry(std::string("nul\0name", 8), "escaped"));
    w.add(entry("a/../inside.txt", "inside"));
    w.add(entry("win\\sub\\file.txt", "windows separators"));
    ZipEntrySpec link = entry("link", "../outside", 0);
    link.symlink = true;
    w.add(link);
    s.put(w);

    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 3 arquivos");  // skipped entries are not counted
    EXPECT_EQ(s.scratch_tree(), (std::map<std::string, std::string>{{"store", "dir"},
                                                                    {"store/inside.txt", "file 6"},
                                                                    {"store/win", "dir"},
                                                                    {"store/win/sub", "dir"},
                                                                    {"store/win/sub/file.txt", "file 18"},
                                                                    {"store/link", "file 10"}}));
    EXPECT_EQ(read_text(s.store / "link"), "../outside");
    EXPECT_FALSE(fs::exists("/tmp/tl-escape-x"));
    EXPECT_FALSE(fs::exists("/x"));
    EXPECT_FALSE(fs::exists("/host"));
}

TEST_P(Extraction, ALinkEntryNeverLetsALaterFileThroughIt) {
    Scene s{GetParam()};
    fs::create_directories(s.scratch / "outside");
    ZipWriter w;
    ZipEntrySpec link = entry("link", "../outside", 0);
    link.symlink = true;
    w.add(link);
    w.add(entry("link/through.txt", "escaped"));
    s.put(w);

    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_FALSE(run.answer.ok);
    // The parent's place is taken by a file, so the parent step leaves it and the file's
    // creation is what fails.
    EXPECT_TRUE(run.answer.error().starts_with("Erro criar arquivo: ")) << run.answer.error();
    // Beside the package, the marker of the install the run left unfinished.
    EXPECT_EQ(s.scratch_tree(), (std::map<std::string, std::string>{{"outside", "dir"},
                                                                    {"store", "dir"},
                                                                    {"store/link", "file 10"},
                                                                    {"store/valdrune.zip",
                                                                     "file " + std::to_string(fs::file_size(s.package))},
                                                                    {"store/valdrune.zip.extracting", "file 0"}}));

    // The same from a real tool's archive: the link arrives as a plain file holding its target.
    Scene real{GetParam()};
    real.put_fixture("symlink.zip");
    FakeApp app2;
    ASSERT_TRUE(extract(app2, real.store_text()).answer.ok);
    EXPECT_EQ(fs::symlink_status(real.store / "linkdir" / "link").type(), fs::file_type::regular);
    EXPECT_EQ(read_text(real.store / "linkdir" / "link"), "../../outside");
}

TEST_P(Extraction, ALaterEntryOfTheSameNameReplacesTheEarlierWhole) {
    Scene s{GetParam()};
    ZipWriter w;
    w.add(entry("dup.bin", noise(9 * mib, 5)));
    w.add(entry("other.txt", "between\n"));
    w.add(entry("./dup.bin", "the later one\n"));
    w.add(entry("", "no name"));
    w.add(entry("", "no name again"));
    s.put(w);
    FakeApp app;
    auto run = extract(app, s.store_text());
    EXPECT_TRUE(run.answer.error().starts_with("Erro criar arquivo: ")) << run.answer.json;  // "" is the folder
    EXPECT_EQ(read_text(s.store / "dup.bin"), "the later one\n");
}

TEST_P(Extraction, CancelBetweenEntriesSendsTheCancelledRecord) {
    Scene s{GetParam()};
    s.put_fixture("methods.zip");
    CancellingApp app("PREPARANDO...");
    auto run = extract(app, s.store_text());
    EXPECT_EQ(run.answer.error(), "Extração cancelada");
    auto raw = raw_records(app);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[1], "{\"downloaded\":0,\"gameId\":\"valdrune\",\"progress\":0,\"stage\":\"cancelled\","
                      "\"statusText\":\"CANCELADO\",\"total\":0}");
    EXPECT_EQ(run.console.back(), "⚠️ Extração cancelada pelo usuário");
    EXPECT_EQ(tree(s.store).size(), 1u);  // the package alone
    EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load());  // stays raised after a cancelled run
}

// The file being written when the cancel comes is never put in place: the old file of that
// name stays whole, and nothing half-written is left beside it.
TEST_P(Extraction, CancelInsideAFileLeavesTheOldFileWhole) {
    Scene s{GetParam()};
    ZipWriter w;
    w.add(entry("first.txt", "done before\n"));
    w.add(entry("big.bin", noise(6 * mib, 3)));
    s.put(w);
    std::ofstream(s.store / "big.bin", std::ios::binary) << "old install\n";
    CancellingApp app("EXTRAINDO");
    auto run = extract(app, s.store_text());
    EXPECT_EQ(run.answer.error(), "Cancelado");
    auto recs = records(app);
    ASSERT_EQ(recs.size(), 2u);  // start and the periodic record that cancelled; no cancelled record
    EXPECT_EQ(read_text(s.store / "big.bin"), "old install\n");
    EXPECT_EQ(tree(s.store), (std::map<std::string, std::string>{
                                 {"big.bin", "file 12"},
                                 {"first.txt", "file 12"},
                                 {"valdrune.zip", "file " + std::to_string(fs::file_size(s.package))},
                                 {"valdrune.zip.extracting", "file 0"}}));  // the install is unfinished
}

TEST_P(Extraction, CancelRaisedBeforeTheRunHasNoEffect) {
    Scene s{GetParam()};
    s.put_fixture("descriptor.zip");
    FakeApp app;
    auto cancel = call_command(app, "cancel_extraction");
    EXPECT_EQ(cancel.value(), "Cancelamento solicitado");
    EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load());
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 2 arquivos");
}

TEST_P(Extraction, FailuresKeepWhatWasExtracted) {
    {
        Scene s{GetParam()};
        std::string data = noise(3 * mib, 9);
        ZipWriter w;
        w.add(entry("good.txt", "fine\n"));
        ZipEntrySpec bad = entry("bad.bin", data);
        bad.crc = 0xDEADBEEF;
        w.add(bad);
        w.add(entry("never.txt", "not reached\n"));
        s.put(w);
        std::ofstream(s.store / "bad.bin") << "old";
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_EQ(run.answer.error(), "Erro leitura: Invalid checksum");
        EXPECT_EQ(read_text(s.store / "bad.bin"), "old");  // the damaged data never takes its place
        EXPECT_EQ(tree(s.store).size(), 3u);               // and leaves nothing beside it but the marker
        EXPECT_TRUE(fs::exists(s.store / "valdrune.zip.extracting"));
        EXPECT_EQ(read_text(s.store / "good.txt"), "fine\n");
        EXPECT_FALSE(fs::exists(s.store / "never.txt"));
        EXPECT_FALSE(fs::exists(s.package));  // damaged: a new download mends it
        for (auto& r : records(app)) EXPECT_NE(r["stage"], "finished");
    }
    {
        Scene s{GetParam()};
        s.put_fixture("encrypted.zip");
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_EQ(run.answer.error(),
                  "Erro ao ler arquivo interno: unsupported Zip archive: Password required to decrypt file");
        EXPECT_EQ(read_text(s.store / "a.txt"), "one\n");
        EXPECT_EQ(read_text(s.store / "b.txt"), "two\n");
        EXPECT_FALSE(fs::exists(s.store / "secret.txt"));
        EXPECT_TRUE(fs::exists(s.package));
    }
    if (tltest::FileSizeLimit::available) {
        // Writes that fail: no file may grow past 50 bytes. A small file fails when its buffer
        // is flushed, a large one while it is written; the run waits for its writer and stops at
        // the first failure, and the old file of that name stays.
        const std::string too_large = "File too large (os error 27)";
        for (auto [size, want] : {std::pair{std::size_t{100}, "Erro flush: " + too_large},
                                  std::pair{10 * mib, "Erro escrita: " + too_large}}) {
            Scene s{GetParam()};
            std::ofstream(s.store / "full.bin") << "old";
            ZipWriter w;
            w.add(entry("full.bin", noise(size, 4)));
            w.add(entry("after.txt", "after\n"));
            s.put(w);
            FakeApp app;
            {
                tltest::FileSizeLimit limit(50);
                auto run = extract(app, s.store_text());
                EXPECT_EQ(run.answer.error(), want) << size;
            }
            EXPECT_TRUE(fs::exists(s.package));
            EXPECT_EQ(read_text(s.store / "full.bin"), "old");
            EXPECT_FALSE(fs::exists(s.store / "after.txt"));
        }
    }
    {
        // A file where a folder must go.
        Scene s{GetParam()};
        std::ofstream(s.store / "taken") << "file";
        ZipWriter w;
        w.add(entry("taken/", "", 0));
        s.put(w);
        FakeApp app;
        EXPECT_TRUE(extract(app, s.store_text()).answer.error().starts_with("Erro dir: "));
    }
}

// Packages that lie about their sizes: many entries over one deflated block are refused before
// anything is written, and an entry that expands past its declared size fails with nothing of
// it written beyond that size. The honest package beside them extracts whole.
TEST_P(Extraction, PackagesThatLieAboutSizesFailWithoutWritingTheExpansion) {
    const std::string block(8 * mib, 'A');
    // One deflated block that the lying entries share: compressed once, not once per entry.
    const std::string deflated = ZipWriter::deflate_raw(block);
    const std::uint32_t block_crc = ZipWriter::crc32(block);
    auto declared = [&](std::string name, std::uint64_t size) {
        ZipEntrySpec e = entry(std::move(name), block);
        e.compressed = deflated;
        e.crc = block_crc;
        e.size = size;
        return e;
    };
    struct Case {
        std::string label;
        ZipWriter package;
        std::string error;  // empty: extracted
    };
    std::vector<Case> cases;
    {
        ZipWriter w;
        w.add(entry("first.txt", "first\n"));
        w.add(entry("big.bin", block));
        cases.push_back({"honest", w, ""});
    }
    {
        ZipWriter w;
        w.add(declared("bomb0", 1));
        for (int i = 1; i < 50; ++i) w.add_central_only(declared("bomb" + std::to_string(i), 1), 0);
        cases.push_back({"fifty_entries_one_block", w, "ZIP inválido: invalid Zip archive: entries overlap one another"});
    }
    {
        ZipWriter w;
        w.add(entry("first.txt", "first\n"));
        w.add(declared("liar.bin", 1000));
        w.add(entry("after.txt", "after\n"));
        cases.push_back({"longer_than_declared", w,
                         "Erro leitura: invalid Zip archive: entry data is longer than its declared size"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene s{GetParam()};
        s.put(c.package);
        FakeApp app;
        auto run = extract(app, s.store_text());
        auto got = s.scratch_tree();
        if (c.error.empty()) {
            ASSERT_TRUE(run.answer.ok) << run.answer.json;
            EXPECT_EQ(got, (std::map<std::string, std::string>{{"store", "dir"},
                                                               {"store/first.txt", "file 6"},
                                                               {"store/big.bin", "file " + std::to_string(block.size())}}));
            continue;
        }
        EXPECT_EQ(run.answer.error(), c.error);
        EXPECT_FALSE(got.contains("store/valdrune.zip"));  // it can never install
        if (c.label == "fifty_entries_one_block") {
            EXPECT_EQ(got, (std::map<std::string, std::string>{{"store", "dir"}}));
            EXPECT_TRUE(records(app).empty());
        } else {
            EXPECT_EQ(got.at("store/first.txt"), "file 6");
            if (fs::exists(s.store / "liar.bin")) {
                EXPECT_LE(fs::file_size(s.store / "liar.bin"), 1000u);
            }
            EXPECT_FALSE(got.contains("store/after.txt"));
        }
    }
}

// A package that the run finds damaged goes once the run has failed, its answer unchanged, so the
// probe then finds no package and the page offers a new download; a whole package that asks for
// what the reader does not do stays, as the same download would bring it back. Either way the
// entries put in place before stay, under the marker.
TEST_P(Extraction, ADamagedPackageGoesAfterItsRunAndAnUnsupportedOneStays) {
    ZipWriter two;
    two.add(entry("first.txt", "first\n"));
    two.add(entry("second.bin", noise(64 * 1024, 3)));
    const std::string whole = two.bytes();
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string z = whole;
        z.replace(at, bytes.size(), bytes);
        return z;
    };
    const std::size_t second_local = whole.find("PK\x03\x04", 4);
    const std::size_t end_record = whole.rfind("PK\x05\x06");
    std::string garbled = whole;
    for (std::size_t i = second_local + 60; i < second_local + 160; ++i) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    struct Case {
        std::string label;
        std::string bytes;
        std::string fixture;  // put in place of the bytes when named
        std::string error_start;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"an error page saved as the package", "<html><body>502 Bad Gateway</body></html>", "",
         "ZIP inválido: invalid Zip archive: Could not find central directory end", true},
        {"cut short", whole.substr(0, whole.size() / 2), "",
         "ZIP inválido: invalid Zip archive: Could not find central directory end", true},
        {"a bad local header", patched(second_local, "PK\x03\x09"), "",
         "Erro ao ler arquivo interno: invalid Zip archive: Invalid local file header", true},
        {"a broken stream", garbled, "", "Erro leitura: ", true},
        {"a split archive", patched(end_record + 4, std::string("\x01\x00", 2)), "",
         "ZIP inválido: unsupported Zip archive: Support for multi-disk files is not implemented", false},
        {"an encrypted entry", "", "encrypted.zip",
         "Erro ao ler arquivo interno: unsupported Zip archive: Password required to decrypt file", false},
        {"a method not supported", "", "lzma.zip",
         "Erro ao ler arquivo interno: unsupported Zip archive: Compression method not supported", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene s{GetParam()};
        if (c.fixture.empty()) {
            std::ofstream(s.package, std::ios::binary) << c.bytes;
        } else {
            s.put_fixture(c.fixture);
        }
        FakeApp app;
        auto run = extract(app, s.store_text());
        ASSERT_FALSE(run.answer.ok);
        EXPECT_TRUE(run.answer.error().starts_with(c.error_start)) << run.answer.error();
        EXPECT_EQ(fs::exists(s.package), !c.damaged);
        bool deletion_line = std::find(run.console.begin(), run.console.end(),
                                       "🗑️ Arquivo zip danificado apagado: " + platform::to_text(s.package)) !=
                             run.console.end();
        EXPECT_EQ(deletion_line, c.damaged);
        auto probe = tl::check_game_files(s.store_text());
        EXPECT_EQ(probe["zipExists"], !c.damaged);
        EXPECT_EQ(probe["exeExists"], false);
        if (c.label == "a bad local header" || c.label == "a broken stream") {
            EXPECT_EQ(read_text(s.store / "first.txt"), "first\n");
            EXPECT_TRUE(fs::exists(s.store / "valdrune.zip.extracting"));
        }
    }
}

// The marker of an unfinished install stands while a run changes the folder and goes when every
// entry is in place; where it cannot be made, nothing is extracted, and where it cannot go, the
// run fails and keeps the package, so the install is offered again.
TEST_P(Extraction, TheUnfinishedInstallMarkerComesFirstAndGoesLast) {
    {
        Scene s{GetParam()};
        fs::create_directories(s.store / "valdrune.zip.extracting" / "taken");
        ZipWriter w;
        w.add(entry("KrellValdrune.exe", "exe"));
        s.put(w);
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_TRUE(run.answer.error().starts_with("Erro criar arquivo: ")) << run.answer.json;
        EXPECT_EQ(tree(s.store), (std::map<std::string, std::string>{
                                     {"valdrune.zip", "file " + std::to_string(fs::file_size(s.package))},
                                     {"valdrune.zip.extracting", "dir"},
                                     {"valdrune.zip.extracting/taken", "dir"}}));
    }
    {
        // Nothing to change (a folder that exists), and a marker that cannot be removed.
        Scene s{GetParam()};
        fs::create_directories(s.store / "valdrune.zip.extracting" / "taken");
        fs::create_directories(s.store / "data");
        ZipWriter w;
        w.add(entry("data/", "", 0));
        s.put(w);
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_TRUE(run.answer.error().starts_with("Erro ao concluir extração: ")) << run.answer.json;
        EXPECT_TRUE(fs::exists(s.package));
        for (auto& r : records(app)) EXPECT_NE(r["stage"], "finished");
    }
    {
        // Left by a run that was killed: a complete run takes it away.
        Scene s{GetParam()};
        std::ofstream(s.store / "valdrune.zip.extracting").close();
        s.put_fixture("descriptor.zip");
        FakeApp app;
        ASSERT_TRUE(extract(app, s.store_text()).answer.ok);
        EXPECT_FALSE(fs::exists(s.store / "valdrune.zip.extracting"));
    }
}

TEST_P(Extraction, EmptyFolderTextMeansTheWorkingDirectory) {
    Scene s{GetParam()};
    s.put_fixture("descriptor.zip");
    auto old = fs::current_path();
    fs::current_path(s.store);
    FakeApp app;
    auto run = extract(app, "");
    fs::current_path(old);
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.console.front(), "🚀 Iniciando extração OTIMIZADA: valdrune.zip");
    EXPECT_EQ(fs::file_size(s.store / "descriptor.txt"), 300000u);
}

TEST(ExtractionCommands, ArgumentErrorsStartNothing) {
    Scene s;
    s.put_fixture("descriptor.zip");
    for (json args : {json{{"storageLocation", s.store_text()}, {"zipSize", -1}},
                      json{{"storageLocation", s.store_text()}, {"zipSize", 12.5}},
                      json{{"storageLocation", s.store_text()}, {"zipSize", "100"}},
                      json{{"storageLocation", s.store_text()}, {"reportProgress", "true"}},
                      json{{"storageLocation", 5}}, json::object()}) {
        tl::EXTRACTION_CANCELLED.exchange(true);
        FakeApp app;
        auto a = call_command(app, "extract_game_files", args);
        EXPECT_FALSE(a.ok) << args.dump();
        EXPECT_TRUE(app.events().empty());
        EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load()) << args.dump();
    }
    EXPECT_TRUE(fs::exists(s.package));
}

TEST(ExtractionCommands, TaskWritesItsFailureToTheConsoleOnly) {
    Scene s;
    FakeApp app;
    testing::internal::CaptureStdout();
    auto claim = tl::claim_extraction(s.store_text());
    ASSERT_TRUE(claim);
    tl::extract_task(app, s.store_text(), std::nullopt, std::nullopt, std::move(*claim));
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "❌ Erro na extração: Arquivo valdrune.zip não encontrado\n");
    EXPECT_TRUE(app.events().empty());
}

TEST(ExtractionCommands, CancelExtractionAnswersAndRaisesTheFlag) {
    tl::EXTRACTION_CANCELLED.exchange(false);
    FakeApp app;
    testing::internal::CaptureStdout();
    auto a = call_command(app, "cancel_extraction");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🛑 Cancelamento de extração solicitado\n");
    EXPECT_EQ(a.json, "\"Cancelamento solicitado\"");
    EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load());
}

TEST(ExtractionCommands, GetFileSizeReportsKindAndSizeWithThePathAsSent) {
    Scene s;
    s.put_fixture("encrypted.zip");
    FakeApp app;
    auto file = call_command(app, "get_file_size", {{"path", platform::to_text(s.package)}});
    EXPECT_EQ(file.json, "{\"is_dir\":false,\"is_file\":true,\"path\":" + json(platform::to_text(s.package)).dump() +
                             ",\"size\":" + std::to_string(fs::file_size(s.package)) + "}");
    auto dir = call_command(app, "get_file_size", {{"path", s.store_text()}});
    EXPECT_EQ(dir.value()["is_dir"], true);
    EXPECT_EQ(dir.value()["is_file"], false);
    if (tltest::std_symlinks) {
        fs::create_symlink(s.package, s.store / "link.zip");
        auto link = call_command(app, "get_file_size", {{"path", platform::to_text(s.store / "link.zip")}});
        EXPECT_EQ(link.value()["size"], fs::file_size(s.package));  // links are followed
    }

    auto old = fs::current_path();
    fs::current_path(s.scratch);
    auto relative = call_command(app, "get_file_size", {{"path", "store/./valdrune.zip"}});
    fs::current_path(old);
    EXPECT_EQ(relative.value()["path"], "store/./valdrune.zip");
    EXPECT_EQ(relative.value()["is_file"], true);

#ifdef _WIN32
    const std::string missing_text = platform::system_error_text(ERROR_PATH_NOT_FOUND);
#else
    const std::string missing_text = "No such file or directory (os error 2)";
#endif
    for (const char* missing : {"", "/no/such/file"}) {
        auto a = call_command(app, "get_file_size", {{"path", missing}});
        ASSERT_FALSE(a.ok);
        EXPECT_TRUE(a.error().starts_with("Erro ao ler arquivo: " + missing_text)) << a.error();
    }
}

TEST(ExtractionCommands, GameActionExtractRunsTheExtractionInTheBackground) {
    Scene s;
    s.put_fixture("descriptor.zip");
    auto package_size = fs::file_size(s.package);
    FakeApp app;
    // zipSize as text counts as absent, so the package's length is the total.
    auto a = call_command(app, "game_action",
                          {{"gameId", "ignored"},
                           {"action", "extract"},
                           {"payload", {{"storageLocation", s.store_text()}, {"zipSize", "100"}}}});
    EXPECT_EQ(a.json, R"({"status":"ok"})");
    ASSERT_TRUE(app.wait_for([](auto& events) {
        return !events.empty() && events.back().payload.value("stage", "") == "finished";
    }));
    app.join_tasks();
    EXPECT_EQ(records(app).front()["total"], package_size);
    EXPECT_EQ(fs::file_size(s.store / "descriptor.txt"), 300000u);
    EXPECT_FALSE(fs::exists(s.package));

    Scene empty;
    FakeApp app2;
    testing::internal::CaptureStdout();
    auto b = call_command(app2, "game_action",
                          {{"gameId", "valdrune"}, {"action", "extract"}, {"payload", {{"storageLocation", empty.store_text()}}}});
    app2.join_tasks();
    auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.json, R"({"status":"ok"})");
    EXPECT_NE(out.find("❌ Erro na extração: Arquivo valdrune.zip não encontrado\n"), std::string::npos) << out;
    EXPECT_TRUE(app2.events().empty());
}

// The player's own link inside the storage folder is followed, as for a game kept on another
// disk: with "element" a link to a folder outside, the install lands there, completes and reads
// as installed.
TEST_P(Extraction, ThePlayersOwnLinkIsFollowed) {
    REQUIRE_STD_SYMLINKS();
    Scene s{GetParam()};
    auto disk = s.scratch / "disk";
    fs::create_directories(disk);
    fs::create_directory_symlink(disk, s.store / "element");
    ZipWriter w;
    w.add(entry("element/", "", 0));
    w.add(entry("element/KrellValdrune.exe", "game"));
    w.add(entry("element/data/", "", 0));
    w.add(entry("element/data/a.dat", "data a"));
    w.add(entry("readme.txt", "hi"));
    s.put(w);
    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 3 arquivos");
    EXPECT_EQ(tree(disk), (std::map<std::string, std::string>{
                              {"KrellValdrune.exe", "file 4"}, {"data", "dir"}, {"data/a.dat", "file 6"}}));
    // The package and the marker gone.
    std::set<fs::path> names;
    for (auto& e : fs::directory_iterator(s.store)) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<fs::path>{"element", "readme.txt"}));
    EXPECT_TRUE(fs::is_symlink(s.store / "element"));
    EXPECT_EQ(tl::find_game_exe(s.store_text()), platform::to_text(s.store / "element" / "KrellValdrune.exe"));
}

// A link that another user planted inside the storage folder stops the run, naming it, before
// anything goes through it; the marker and the package stay. A link at an entry's own name is
// replaced as a name, whoever owns it. The storage folder itself may be a link.
TEST_P(Extraction, AnotherUsersLinkStopsTheRunAndKeepsThePackage) {
    REQUIRE_STD_SYMLINKS();
    Scene s{GetParam()};
    auto outside = s.scratch / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.dll") << "victim";
    fs::create_directories(s.store / "real");
    fs::create_directory_symlink(outside, s.store / "dirlink");
    fs::create_symlink(outside / "victim.dll", s.store / "real" / "file.dll");
    fs::create_symlink("/dev/full", s.store / "full.bin");
    for (const char* link : {"dirlink", "real/file.dll", "full.bin"})
        if (auto why = tltest::give_link_to_another_user(s.store / link)) GTEST_SKIP() << *why;
    fs::create_directory_symlink(s.store, s.scratch / "store-link");
    const auto store_link = s.scratch / "store-link";
    const std::string refused =
        std::string(platform::foreign_link_refusal) + platform::to_text(store_link / "dirlink");
    const auto marker = s.store / "valdrune.zip.extracting";

    struct Case {
        const char* through;  // the entry that meets the link
        std::string error;
    };
    for (const auto& c : {Case{"dirlink/x.dll", "Erro criar arquivo: " + refused},
                          Case{"dirlink/sub/", "Erro dir: " + refused},
                          Case{"dirlink/deeper/y.dll", "Erro dir pai: " + refused}}) {
        ZipWriter w;
        w.add(entry("real/file.dll", "replaces the link"));
        w.add(entry("full.bin", "replaces the other link"));
        const bool folder = std::string_view(c.through).ends_with('/');
        w.add(entry(c.through, folder ? "" : "through a folder link", folder ? 0 : 8));
        w.add(entry("later.txt", "never"));
        s.put(w);
        FakeApp app;
        auto run = extract(app, platform::to_text(store_link));
        EXPECT_FALSE(run.answer.ok) << c.through;
        EXPECT_EQ(run.answer.error(), c.error) << c.through;
        EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"victim.dll", "file 6"}})) << c.through;
        EXPECT_EQ(read_text(outside / "victim.dll"), "victim");
        EXPECT_TRUE(fs::exists(s.package));
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(s.store / "later.txt"));
        EXPECT_FALSE(tl::find_game_exe(s.store_text()));
        fs::remove(s.package);
    }
    EXPECT_EQ(read_text(s.store / "real" / "file.dll"), "replaces the link");
    EXPECT_EQ(read_text(s.store / "full.bin"), "replaces the other link");
    EXPECT_TRUE(fs::is_symlink(s.store / "dirlink"));
}

// A package's own file that looks like a temporary file of the common form stays, also when a
// later entry puts the file of its stem in place; one of the launcher's own form is skipped, as
// no package makes it and a cleanup would take it.
TEST_P(Extraction, NoFileThatARunPutsInPlaceIsTakenForALeftover) {
    Scene s{GetParam()};
    ZipWriter w;
    w.add(entry("a/save.dat.0123456789abcdef.tmp", "the package's"));
    w.add(entry("b/other.txt", "elsewhere"));
    w.add(entry("a/save.dat.tessaly-0123456789abcdef.tmp", "our form"));
    w.add(entry("a/save.dat", "the save"));
    s.put(w);
    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(run.answer.value(), "Extração concluída: 3 arquivos");
    EXPECT_EQ(tree(s.store), (std::map<std::string, std::string>{{"a", "dir"},
                                                                 {"a/save.dat", "file 8"},
                                                                 {"a/save.dat.0123456789abcdef.tmp", "file 13"},
                                                                 {"b", "dir"},
                                                                 {"b/other.txt", "file 9"}}));
}

// The old file is never removed first: an entry whose name cannot be replaced fails with the
// creation's text, the old file whole and the package kept. A temporary file that a killed run
// left beside a file goes with the next write of that file.
TEST_P(Extraction, AFailedRenameKeepsTheOldFileAndLeftoversGoWithTheNextWrite) {
    Scene s{GetParam()};
    ZipWriter w;
    w.add(entry("a.txt", "new a"));
    w.add(entry("game.exe", "new exe"));
    w.add(entry("z.txt", "new z"));
    s.put(w);
    std::ofstream(s.store / "game.exe") << "old exe";
    std::ofstream(s.store / "game.exe.tessaly-00000000deadbeef.tmp") << "killed mid-way";
    std::ofstream(s.store / "other.dat.tessaly-00000000deadbeef.tmp") << "another file's";
    {
        tltest::PinnedName pin(s.store / "game.exe");
        REQUIRE_PINNED(pin);
        FakeApp app;
        auto run = extract(app, s.store_text());
        EXPECT_EQ(run.answer.error(), "Erro criar arquivo: " + platform::system_error_text(tltest::PinnedName::refusal()));
        EXPECT_EQ(read_text(s.store / "game.exe"), "old exe");
        EXPECT_TRUE(fs::exists(s.package));
        EXPECT_FALSE(fs::exists(s.store / "z.txt"));
    }
    FakeApp app;
    auto run = extract(app, s.store_text());
    ASSERT_TRUE(run.answer.ok) << run.answer.json;
    EXPECT_EQ(tree(s.store), (std::map<std::string, std::string>{{"a.txt", "file 5"},
                                                                 {"game.exe", "file 7"},
                                                                 {"other.dat.tessaly-00000000deadbeef.tmp", "file 14"},
                                                                 {"z.txt", "file 5"}}));
}
