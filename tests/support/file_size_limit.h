#pragma once
// A file-size limit (RLIMIT_FSIZE) for this process while the object lives: a write past it
// fails with EFBIG instead of raising SIGXFSZ. It needs no privilege and no file system of its
// own, so a write failure can be forced anywhere. Applies to every thread, so the test must
// write nothing else meanwhile.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace tltest {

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

}  // namespace tltest
