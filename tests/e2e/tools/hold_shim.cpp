// Preloaded into the launcher by an end-to-end test to hold an extraction's end, past its last
// look at the cancel: while TL_HOLD_DIR names a folder, the file-system flush (syncfs) and the
// removal of the unfinished-install marker, which follows the run's last flush, note themselves
// in "held" there and wait until "release" appears beside it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Longer than any test waits; a test that never releases cannot hold its launcher for good.
constexpr int hold_polls = 6000;
constexpr long poll_nanoseconds = 20L * 1000 * 1000;

void hold(const char* what) {
    const char* dir = std::getenv("TL_HOLD_DIR");
    if (dir == nullptr) return;
    const std::string release = std::string(dir) + "/release";
    if (access(release.c_str(), F_OK) == 0) return;
    const std::string held = std::string(dir) + "/held";
    int fd = open(held.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string line = std::string(what) + "\n";
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
    for (int i = 0; i < hold_polls && access(release.c_str(), F_OK) != 0; ++i) {
        timespec pause{0, poll_nanoseconds};
        nanosleep(&pause, nullptr);
    }
}

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int syncfs(int fd) {
    hold("syncfs");
    static auto next = next_definition<int (*)(int)>("syncfs");
    return next(fd);
}

extern "C" int unlink(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : path, "valdrune.zip.extracting") == 0) hold("marker");
    static auto next = next_definition<int (*)(const char*)>("unlink");
    return next(path);
}
