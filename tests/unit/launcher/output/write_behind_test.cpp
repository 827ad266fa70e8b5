// The write-behind writer: buffers handed over in slices reach the file whole and in order, and
// when a write fails part-way and the cause then goes away, the file must stay a prefix of what
// it was given, no later file may be created or truncated, and the first failure must reach
// every later call. Running out of memory for a buffer is a failure like a write's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "launcher/output/write_behind.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

// One test asks for more memory than any machine has. The sanitizers' allocators must answer
// it with null, as the system's does, instead of ending the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
    return s;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Slices are written while their buffer still fills; writes of odd sizes that cross slice and
// buffer ends, on two files at once, still come out whole and in order.
TEST(WriteBehind, SlicesLandWhileTheBufferFillsAndFilesComeOutWhole) {
    tltest::TempDir dir;
    const std::size_t slice = buffer_size / 4;
    tl::WriteBehind writes(buffer_size, 2, slice);
    auto a = platform::OutputFile::create((dir / "a.bin").string());
    auto b = platform::OutputFile::create((dir / "b.bin").string());
    ASSERT_TRUE(a && b);
    auto sink_a = writes.open(std::move(*a));
    auto sink_b = writes.open(std::move(*b));

    std::string head = pattern(slice + 1, 'a');
    std::error_code ec;
    ASSERT_TRUE(sink_a.write(head.data(), slice - 1));
    ASSERT_TRUE(writes.drain());
    EXPECT_EQ(std::filesystem::file_size(dir / "a.bin", ec), 0u) << "less than a slice stays in the buffer";
    ASSERT_TRUE(sink_a.write(head.data() + slice - 1, 2));
    ASSERT_TRUE(writes.drain());
    EXPECT_EQ(std::filesystem::file_size(dir / "a.bin", ec), slice + 1) << "all that was filled is written";

    std::string want_a = head, want_b;
    const std::size_t sizes[] = {1, 777, slice - 1, slice + 3, buffer_size, 3 * buffer_size + 5, 4096};
    for (int round = 0; round < 3; ++round)
        for (std::size_t n : sizes) {
            std::string pa = pattern(n, static_cast<char>('b' + round)), pb = pattern(n + 11, 'q');
            ASSERT_TRUE(sink_a.write(pa.data(), pa.size()));
            ASSERT_TRUE(sink_b.write(pb.data(), pb.size()));
            want_a += pa;
            want_b += pb;
        }
    ASSERT_TRUE(sink_a.flush());
    ASSERT_TRUE(sink_b.flush());
    ASSERT_TRUE(writes.drain());
    EXPECT_TRUE(read_all((dir / "a.bin").string()) == want_a);
    EXPECT_TRUE(read_all((dir / "b.bin").string()) == want_b);
}

TEST(WriteBehind, AFileWhoseWriteFailedTakesNoLaterWrites) {
    REQUIRE_FILE_SIZE_LIMIT();
    tltest::TempDir dir;
    auto path = (dir / "out.bin").string();
    const std::size_t limit = buffer_size + buffer_size / 2;
    tltest::FileSizeLimit fsize(limit);

    tl::WriteBehind writes(buffer_size, 2, buffer_size, {.write = "Erro escrita: ", .flush = "Erro flush: "});
    auto file = platform::OutputFile::create(path);
    ASSERT_TRUE(file) << file.error();
    auto sink = writes.open(std::move(*file));
    std::string first = pattern(buffer_size, 'a'), second = pattern(buffer_size, 'k'), third = pattern(buffer_size, 'u');
    ASSERT_TRUE(sink.write(first.data(), first.size()));
    (void)sink.write(second.data(), second.size());  // passes the limit half-way through
    auto failed = writes.drain();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Erro escrita: ", 0), 0u) << failed.error();

    fsize.lift();  // the cause is gone, as when space is freed on a full disk
    auto later = sink.write(third.data(), third.size());
    EXPECT_FALSE(later) << "the earlier failure is reported by the next call";
    (void)sink.flush();
    (void)writes.drain();

    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(path, ec), limit) << "nothing lands after the failed write";
}

// An extraction over an old install: the second file's write fails, so the third, created by
// the writing thread after it, must keep its old bytes, and every later call gives the first
// failure's text, not that of a later step.
TEST(WriteBehind, AfterAFailureNoLaterFileIsCreatedOrTruncated) {
    REQUIRE_FILE_SIZE_LIMIT();
    tltest::TempDir dir;
    const std::string first = (dir / "first.bin").string(), second = (dir / "second.bin").string(),
                      third = (dir / "third.bin").string();
    std::ofstream(third, std::ios::binary) << "old third";
    tltest::FileSizeLimit fsize(buffer_size);

    tl::WriteBehind writes(buffer_size, 2, buffer_size / 4, {"Erro criar arquivo: ", "Erro escrita: ", "Erro flush: "});
    std::string a = pattern(1000, 'a'), b = pattern(3 * buffer_size, 'b'), c = pattern(500, 'c');
    {
        auto sink = writes.create(first);
        ASSERT_TRUE(sink.write(a.data(), a.size()));
        ASSERT_TRUE(sink.flush());
    }
    {
        auto sink = writes.create(second);
        (void)sink.write(b.data(), b.size());
        (void)sink.flush();
    }
    {
        auto sink = writes.create(third);  // handed over before the failure is known here
        (void)sink.write(c.data(), c.size());
        (void)sink.flush();
    }
    auto r = writes.drain();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Erro escrita: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find("os error 27"), std::string::npos) << r.error();
    EXPECT_EQ(read_all(first), a);
    EXPECT_EQ(read_all(second), b.substr(0, buffer_size));
    EXPECT_EQ(read_all(third), "old third");

    // A later file of its own (even one that would fail differently) reports the same failure.
    fsize.lift();
    auto later = writes.create((dir / "missing" / "x.bin").string());
    EXPECT_EQ(later.write(c.data(), c.size()).error(), r.error());
    EXPECT_EQ(later.flush().error(), r.error());
    EXPECT_EQ(writes.drain().error(), r.error());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WriteBehind, ABufferTheSystemCannotGiveFailsTheWriteAndTouchesNothing) {
    tltest::TempDir dir;
    const std::string path = (dir / "out.bin").string();
    tl::WriteBehind writes(std::size_t{1} << 62, 2, std::size_t{1} << 20, {.write = "Erro escrita: "});
    auto sink = writes.create(path);
    std::string data = pattern(100, 'x');
    auto r = sink.write(data.data(), data.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Erro escrita: memória insuficiente");
    EXPECT_EQ(sink.flush().error(), r.error());
    EXPECT_EQ(writes.drain().error(), r.error());
    EXPECT_FALSE(std::filesystem::exists(path));
}
