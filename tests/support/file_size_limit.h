#pragma once
// A file-size limit (RLIMIT_FSIZE) for this process while the object lives: a write past it
// fails with EFBIG instead of raising SIGXFSZ. It needs no privilege and no file system of its
// own, so a write failure can be forced anywhere. Applies to every thread, so the test must
// write nothing else meanwhile.
// Windows has no such limit (nor any other way for an unprivileged process to make its own
// writes fail at a size): there `available` is false, the object does nothing, and the tests
// that need it skip through REQUIRE_FILE_SIZE_LIMIT.

#include <gtest/gtest.h>

#include <cstdint>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace tltest {

#ifndef _WIN32
class FileSizeLimit {
public:
    static constexpr bool available = true;
    explicit FileSizeLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        set(bytes);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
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
#else
class FileSizeLimit {
public:
    static constexpr bool available = false;
    explicit FileSizeLimit(std::uint64_t) {}
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift() {}
};
#endif

}  // namespace tltest

#define REQUIRE_FILE_SIZE_LIMIT()                \
    if (!tltest::FileSizeLimit::available)       \
    GTEST_SKIP() << "Windows has no per-process file size limit to make a write fail with"
