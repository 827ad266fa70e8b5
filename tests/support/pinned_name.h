#pragma once
// A file whose name cannot be replaced while the object lives: the file is bind-mounted onto
// itself, so a rename over it fails (EBUSY) while its content reads as before. Real, and
// harmless: the mount goes with the object. Needs root (or mount rights); `pinned()` says
// whether it took.

#include <sys/mount.h>

#include <filesystem>

namespace tltest {

class PinnedName {
public:
    explicit PinnedName(const std::filesystem::path& file) : m_file(file) {
        m_pinned = ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~PinnedName() {
        if (m_pinned) ::umount2(m_file.c_str(), MNT_DETACH);
    }
    PinnedName(const PinnedName&) = delete;
    PinnedName& operator=(const PinnedName&) = delete;
    bool pinned() const { return m_pinned; }

private:
    std::filesystem::path m_file;
    bool m_pinned = false;
};

}  // namespace tltest

#define REQUIRE_PINNED(name) \
    if (!(name).pinned()) GTEST_SKIP() << "a bind mount needs root and mount rights"
