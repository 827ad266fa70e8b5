// The write-behind writer: buffers handed over in slices reach the file whole and in order, and
// when a write fails part-way and the cause then goes away, the file must stay a prefix of what
// it was given, and the failure must reach the next call.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/write_behind.h"
#include "support/temp_dir.h"

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

// A file-size limit for this process while it lives; a write past it fails (EFBIG) instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        set(bytes);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_old_handler);
    }
    void lift() { set(m_before.rlim_cur); }

private:
    void set(rlim_t bytes) {
        rlimit r = m_before;
        r.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    rlimit m_before{};
    void (*m_old_handler)(int) = nullptr;
};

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
    tltest::TempDir dir;
    auto path = (dir / "out.bin").string();
    const std::size_t limit = buffer_size + buffer_size / 2;
    FileSizeLimit fsize(limit);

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
