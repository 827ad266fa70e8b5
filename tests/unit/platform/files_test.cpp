// Reading a small file whole: the size bound, the errors, and a file replaced while it is read.
// Writing a file whole: never through a link.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include "win_test_support.h"
#else
#include <sys/stat.h>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace {

TEST(ReadSmallFile, GivesTheWholeFileUpToTheBound) {
    tltest::TempDir dir;
    struct Case {
        std::size_t length, max;
        bool ok;
    };
    for (auto c : {Case{0, 4, true}, Case{4, 4, true}, Case{5, 4, false}, Case{100000, 99999, false},
                   Case{100000, 100000, true}}) {
        std::string data(c.length, 'x');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
        std::ofstream(dir / "f", std::ios::binary | std::ios::trunc) << data;
        auto read = platform::read_small_file(dir / "f", c.max);
        ASSERT_EQ(read.ok(), c.ok) << c.length << " of at most " << c.max;
        if (c.ok) {
            EXPECT_EQ(*read, data);
        } else {
            EXPECT_EQ(read.error(), "file too large");
        }
    }
    EXPECT_FALSE(platform::read_small_file(dir / "missing", 10).ok());
    EXPECT_FALSE(platform::read_small_file(dir.path(), 10).ok());  // a folder is not a file to read
}

#ifndef _WIN32
// Windows names are UTF-16: their counterpart, a name holding an unpaired surrogate, is in
// tests/windows/files_test.cpp.
TEST(ReadSmallFile, ANameThatIsNotUtf8IsReadAsItsOwnBytes) {
    // Its text for showing would name "a\uFFFDb", another file, which stands beside it.
    tltest::TempDir dir;
    std::ofstream(dir / "a\xFF" "b", std::ios::binary) << "bytes";
    std::ofstream(dir / "a\uFFFDb", std::ios::binary) << "other";
    EXPECT_EQ(platform::read_small_file(dir / "a\xFF" "b", 100).value(), "bytes");
    EXPECT_EQ(platform::to_exact_text(dir / "a\xFF" "b").value(), (dir / "a\xFF" "b").native());
}
#endif

// A writer replaces the file again and again with contents of different lengths; every read
// sees one of them whole.
TEST(ReadSmallFile, AFileReplacedWhileReadIsSeenOldOrNew) {
#ifdef _WIN32
    if (wintest::under_wine())
        GTEST_SKIP() << "Wine has no POSIX rename (FileRenameInfoEx): a file that a reader holds open cannot be replaced";
#endif
    tltest::TempDir dir;
    const std::string short_text(10, 'a'), long_text(5000, 'b');
    ASSERT_TRUE(platform::replace_file_contents(dir / "f", short_text).ok());
    std::atomic<bool> done{false};
    std::string failed;  // the writer's first failure; read after the join
    std::thread writer([&] {
        for (int i = 0; i < 3000 && failed.empty(); ++i) {
            auto written = platform::replace_file_contents(dir / "f", i % 2 ? short_text : long_text);
            if (!written.ok()) failed = written.error();
        }
        done = true;
    });
    int mixed = 0, reads = 0;
    while (!done) {
        auto read = platform::read_small_file(dir / "f", 1 << 16);
        ASSERT_TRUE(read.ok()) << read.error();
        if (*read != short_text && *read != long_text) ++mixed;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(failed, "") << "a replacement failed while the file was read";
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

TEST(WriteWholeFile, ReplacesAPlainFileAndNeverWritesThroughALink) {
    namespace fs = std::filesystem;
    tltest::TempDir dir;
    const fs::path target = dir / "users-file.txt";
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;  // what stands at the path before the write
        bool written;
    } cases[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"a longer plain file", [](const fs::path& p) { std::ofstream(p) << "an older and longer text"; }, true},
        {"a second name of the user's file", [&](const fs::path& p) { fs::create_hard_link(target, p); }, false},
#ifndef _WIN32
        // Windows: see std_symlinks.h; it has no FIFO at a file's path.
        {"a link to the user's file", [&](const fs::path& p) { fs::create_symlink(target, p); }, false},
        {"a link to nothing yet", [&](const fs::path& p) { fs::create_symlink(dir / "made-by-the-link", p); }, false},
        {"a FIFO nobody reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
#endif
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(target) << "the user's own";
        const fs::path p = dir / "trace.log";
        fs::remove_all(p);
        c.plant(p);
        auto r = platform::write_whole_file(p, "URL: x\n");
        EXPECT_EQ(r.ok(), c.written);
        if (c.written) {
            EXPECT_EQ(read(p), "URL: x\n");
        }
        EXPECT_EQ(read(target), "the user's own");
        EXPECT_FALSE(fs::exists(dir / "made-by-the-link"));
    }
}

}  // namespace
