#pragma once
// A file whose name cannot be replaced while the object lives, while its content reads as
// before. Real, and harmless: the hold goes with the object. `pinned()` says whether it took;
// `refusal()` is the system's error code that a rename over the file then fails with.
//   POSIX: the file is bind-mounted onto itself, so a rename over it fails (EBUSY). Needs root
//   (or mount rights).
//   Windows: the file is held open without delete sharing, which a rename over it needs
//   (ERROR_ACCESS_DENIED). Needs nothing.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>

#include <cerrno>
#endif

#include <filesystem>

namespace tltest {

class PinnedName {
public:
    explicit PinnedName(const std::filesystem::path& file) : m_file(file) {
#ifdef _WIN32
        m_handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        m_pinned = m_handle != INVALID_HANDLE_VALUE;
#else
        m_pinned = ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
#endif
    }
    ~PinnedName() {
        if (!m_pinned) return;
#ifdef _WIN32
        CloseHandle(m_handle);
#else
        ::umount2(m_file.c_str(), MNT_DETACH);
#endif
    }
    PinnedName(const PinnedName&) = delete;
    PinnedName& operator=(const PinnedName&) = delete;
    bool pinned() const { return m_pinned; }

    static int refusal() {
#ifdef _WIN32
        return ERROR_ACCESS_DENIED;
#else
        return EBUSY;
#endif
    }

private:
    std::filesystem::path m_file;
    bool m_pinned = false;
#ifdef _WIN32
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#endif
};

}  // namespace tltest

#define REQUIRE_PINNED(name) \
    if (!(name).pinned()) GTEST_SKIP() << "the name could not be pinned (a bind mount needs root and mount rights)"
