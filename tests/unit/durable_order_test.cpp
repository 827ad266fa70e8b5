// The order in which a download, an update and an extraction make their files durable, read
// from the system calls they make (strace): a file is flushed before it takes its name, the name
// is flushed before the download counts as done or the update is recorded, and every extracted
// file (also one on another file system inside the game folder) and the folders that took their
// names are flushed before the marker of an unfinished install goes, which comes before the
// package goes. Only this order survives a power cut at any point; nothing else in the tests can
// see it.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/download/downloader.h"
#include "launcher/update/update_apply.h"
#include "lib/archive/extraction.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* child_variable = "TL_DURABLE_ORDER_CHILD";

// The traced run: the three operations, one after another, against a loopback server.
void run_operations() {
    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::StandIns stand_ins{{"taskkill"}, 128};
    tltest::FakeApp app;
    env.serve("pkg.zip", tltest::pattern_bytes(300000));
    env.serve("patch.dat", "patched");
    fs::create_directories(env.game());
    ASSERT_TRUE(tl::download_file(app, server.url("/pkg.zip"), (env.game() / "valdrune.zip").string(), "valdrune", 0));

    env.serve("updates.php", nlohmann::json::array({{{"id", 1}, {"caminho", "patch.dll"},
                                                     {"url", server.url("/patch.dat")}}})
                                 .dump());
    auto updated = tl::apply_updates(app, "valdrune", env.game().string(), server.url("/updates.php"));
    ASSERT_TRUE(updated.ok()) << updated.error();

    auto store = env.game().parent_path() / "store";
    fs::create_directories(store / "e");
    // "e" another file system where the test may mount one (root): its file is flushed as well.
    const bool mounted = ::mount("tmpfs", (store / "e").c_str(), "tmpfs", 0, "size=1m") == 0;
    tltest::ZipWriter w;
    for (const char* name : {"a.txt", "b/c.txt", "b/d.txt", "e/f.txt"}) {
        tltest::ZipEntrySpec e;
        e.name = name;
        e.data = std::string("data of ") + name;
        w.add(e);
    }
    w.write_file(store / "valdrune.zip");
    auto extracted = tl::extract_package(app, store.string(), false, std::nullopt);
    if (mounted) ::umount2((store / "e").c_str(), MNT_DETACH);
    ASSERT_TRUE(extracted.ok()) << extracted.error();
}

// One system call of the log: where it started and where it ended (a call that another thread
// interrupts is logged in two parts), and its whole text.
struct Call {
    std::size_t start = 0, end = 0;
    std::string text;
};

std::vector<Call> read_calls(const fs::path& log) {
    std::ifstream in(log);
    std::vector<Call> calls;
    std::map<std::string, Call> pending;  // by pid
    std::string line;
    const std::regex unfinished(R"(^(\d+) +(.*) <unfinished \.\.\.>$)");
    const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
    const std::regex whole(R"(^(\d+) +(.*)$)");
    const std::regex padding(R"(^\) += )");
    for (std::size_t i = 0; std::getline(in, line); ++i) {
        std::smatch m;
        if (std::regex_match(line, m, unfinished)) {
            pending[m[1]] = Call{i, i, m[2]};
        } else if (std::regex_match(line, m, resumed)) {
            auto it = pending.find(m[1]);
            if (it == pending.end()) continue;
            // strace pads a resumed call's result into a column: ")      = 0".
            calls.push_back({it->second.start, i, it->second.text + std::regex_replace(std::string(m[2]), padding, ") = ")});
            pending.erase(it);
        } else if (std::regex_match(line, m, whole)) {
            calls.push_back({i, i, m[2]});
        }
    }
    return calls;
}

class Order {
public:
    explicit Order(std::vector<Call> calls) : m_calls(std::move(calls)) {}

    // The first call matching `pattern` that starts after every call found so far has ended;
    // fails the test when there is none.
    const Call* next(const std::string& what, const std::string& pattern) {
        const std::regex re(pattern);
        for (const auto& c : m_calls) {
            if (m_found && c.start <= m_after) continue;
            if (std::regex_search(c.text, re)) {
                m_after = c.end;
                m_found = true;
                return &c;
            }
        }
        ADD_FAILURE() << what << " (" << pattern << ") not found after line " << m_after;
        return nullptr;
    }
    // Every call matching `pattern` ended before the last one found by next().
    std::size_t count_before_last(const std::string& pattern, std::size_t since) const {
        const std::regex re(pattern);
        std::size_t n = 0;
        for (const auto& c : m_calls)
            if (c.start > since && c.end < m_after && std::regex_search(c.text, re)) ++n;
        return n;
    }
    std::size_t position() const { return m_after; }

private:
    std::vector<Call> m_calls;
    std::size_t m_after = 0;
    bool m_found = false;
};

bool strace_can_attach() { return std::system("strace -qq -o /dev/null -e trace=none true >/dev/null 2>&1") == 0; }

TEST(DurableOrder, FilesAreFlushedBeforeTheirNameAndNamesBeforeTheRecord) {
    if (std::getenv(child_variable)) {
        run_operations();
        return;
    }
    if (!strace_can_attach()) GTEST_SKIP() << "strace cannot attach to a process here";

    tltest::TempDir dir;
    auto log = dir / "calls.log";
    std::string self = fs::read_symlink("/proc/self/exe").string();
    // LeakSanitizer cannot run under ptrace, so a sanitizer build's child leaves it out.
    std::string command = std::string(child_variable) + "=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -y -o '" + log.string() +
                          "' -e trace=openat,renameat,renameat2,rename,fsync,fdatasync,syncfs,unlink,unlinkat '" +
                          self + "' --gtest_filter=DurableOrder.* >'" + (dir / "out.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << tltest::read_file(dir / "out.txt");

    const std::string hex_temp = R"(\.tessaly-[0-9a-f]{16}\.tmp)";
    Order order(read_calls(log));
    // The package: its partial file flushed, renamed over the package, the folder flushed, and
    // only then the download's record goes.
    order.next("flush of the package's partial file", R"(^fsync\(\d+<[^>]*/game/valdrune\.zip\.partial>\) = 0)");
    order.next("rename of the partial file", R"(^rename(at2?)?\(.*"valdrune\.zip\.partial", .*"valdrune\.zip"(, 0)?\) = 0)");
    order.next("flush of the game folder", R"(^fsync\(\d+<[^>]*/game>\) = 0)");
    order.next("deletion of download_state.json", R"(^unlink(at)?\(.*download_state\.json"(, 0)?\) = 0)");
    // The update file in the same way, and only then its record, itself replaced whole.
    order.next("flush of the update's partial file", R"(^fsync\(\d+<[^>]*/game/patch\.zip\.partial>\) = 0)");
    order.next("rename of the update file", R"(^rename(at2?)?\(.*"patch\.zip\.partial", .*"patch\.dll"(, 0)?\) = 0)");
    order.next("flush of the game folder", R"(^fsync\(\d+<[^>]*/game>\) = 0)");
    order.next("the update state's temporary file", R"(^openat\(.*"valdrune_update_state\.json)" + hex_temp + R"(", O_WRONLY\|O_CREAT\|O_EXCL)");
    order.next("its flush", R"(^fsync\(\d+<[^>]*/valdrune_update_state\.json)" + hex_temp + ">\\) = 0");
    order.next("its rename", R"(^rename(at2?)?\(.*"valdrune_update_state\.json)" + hex_temp + R"(", .*"valdrune_update_state\.json"(, 0)?\) = 0)");
    order.next("flush of the state folder", R"(^fsync\(\d+<[^>]*/tessalylauncher>\) = 0)");
    // The extraction: every entry takes its name and is flushed (under either name, on another
    // thread), the folders that took the names are flushed, and only then does the marker go;
    // its folder is flushed again, and only then does the package go.
    std::size_t extraction_start = order.position();
    Order renamed = order;
    renamed.next("the last entry's rename", R"(^rename(at2?)?\(.*"f\.txt)" + hex_temp + R"(", .*"f\.txt"(, 0)?\) = 0)");
    order.next("deletion of the marker", R"(^unlink(at)?\(.*store/valdrune\.zip\.extracting"(, 0)?\) = 0)");
    const std::size_t marker_gone = order.position();
    EXPECT_EQ(order.count_before_last(R"(^rename(at2?)?\(.*/store(/b|/e)?>, ")" "[a-f]\\.txt" + hex_temp, extraction_start), 4u);
    for (const std::string name : {"a", "b/c", "b/d", "e/f"})
        EXPECT_EQ(order.count_before_last(R"(^fsync\(\d+<[^>]*/store/)" + name + R"(\.txt()" + hex_temp + ")?>\\) = 0",
                                          extraction_start),
                  1u)
            << name;
    // The storage folder, where "b" was made, "b" and "e", once every name is given.
    for (const std::string folder : {"/store", "/store/b", "/store/e"}) {
        Order after = renamed;
        const Call* flushed = after.next("flush of " + folder, R"(^fsync\(\d+<[^>]*)" + folder + R"(>\) = 0)");
        if (flushed) {
            EXPECT_LT(flushed->end, marker_gone) << folder;
        }
    }
    order.next("flush of the storage folder", R"(^fsync\(\d+<[^>]*/store>\) = 0)");
    order.next("deletion of the package", R"(^unlink(at)?\(.*store/valdrune\.zip"(, 0)?\) = 0)");
}

}  // namespace
