#include "platform/output_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace platform {

namespace {

constexpr std::size_t max_secret = 256;
constexpr char replacement[] = "\xe2\x80\xa6";  // "…"

struct Secret {
    char text[max_secret];
    std::size_t size;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One stream: bytes that might begin the secret wait in `held` until the next read shows
// whether they do, so a secret split across two writes is still caught. Nothing else waits,
// so a finished line goes out at once.
struct Stream {
    int in = -1;
    int out = -1;
    char held[max_secret];
    std::size_t held_size = 0;
};

// The longest tail of `data` that is a proper beginning of the secret.
std::size_t partial_tail(const char* data, std::size_t size, const Secret& s) {
    std::size_t longest = size < s.size - 1 ? size : s.size - 1;
    for (std::size_t n = longest; n > 0; --n)
        if (std::memcmp(data + size - n, s.text, n) == 0) return n;
    return 0;
}

void pass(Stream& st, const char* data, std::size_t size, const Secret& s, bool last) {
    // held + data, in a buffer on the stack: the filter allocates nothing.
    char buf[max_secret + 65536];
    std::memcpy(buf, st.held, st.held_size);
    std::memcpy(buf + st.held_size, data, size);
    std::size_t total = st.held_size + size;
    std::size_t keep = last ? 0 : partial_tail(buf, total, s);
    std::size_t end = total - keep;
    std::size_t from = 0;
    for (std::size_t i = 0; i + s.size <= end;) {
        if (std::memcmp(buf + i, s.text, s.size) == 0) {
            write_all(st.out, buf + from, i - from);
            write_all(st.out, replacement, sizeof replacement - 1);
            i += s.size;
            from = i;
        } else {
            ++i;
        }
    }
    write_all(st.out, buf + from, end - from);
    std::memcpy(st.held, buf + end, keep);
    st.held_size = keep;
}

[[noreturn]] void run_filter(Stream* streams, const Secret& s) {
    // Signals meant for the launcher's process group leave the filter running until the last
    // writer is gone, so their output still arrives.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_IGN);
    int open = 2;
    while (open > 0) {
        pollfd fds[2];
        for (int i = 0; i < 2; ++i) fds[i] = {streams[i].in, POLLIN, 0};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].in < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char data[65536];
            ssize_t n = ::read(streams[i].in, data, sizeof data);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                pass(streams[i], data, static_cast<std::size_t>(n), s, false);
                continue;
            }
            pass(streams[i], data, 0, s, true);
            ::close(streams[i].in);
            streams[i].in = -1;  // poll skips a negative descriptor
            --open;
        }
    }
    ::_exit(0);
}

}  // namespace

shell::Result<void> hide_in_output(std::string_view secret) {
    if (secret.empty() || secret.size() > max_secret) return shell::err("output filter: bad secret size");
    Secret s{};
    std::memcpy(s.text, secret.data(), secret.size());
    s.size = secret.size();

    int pipes[2][2];
    if (::pipe2(pipes[0], O_CLOEXEC) != 0) return shell::err("output filter: " + system_error_text(errno));
    if (::pipe2(pipes[1], O_CLOEXEC) != 0) {
        int e = errno;
        for (int fd : pipes[0]) ::close(fd);
        return shell::err("output filter: " + system_error_text(e));
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        for (auto& p : pipes) for (int fd : p) ::close(fd);
        return shell::err("output filter: " + system_error_text(e));
    }
    if (pid == 0) {
        // Only system calls from here on: another thread may have held a lock at the fork.
        Stream streams[2];
        for (int i = 0; i < 2; ++i) {
            ::close(pipes[i][1]);
            streams[i].in = pipes[i][0];
            streams[i].out = i + 1;  // the original standard output and error
        }
        // Nothing else of the launcher stays open here: a socket or window connection held by
        // the filter would outlive the launcher.
        long max_fd = ::sysconf(_SC_OPEN_MAX);
        if (max_fd < 0 || max_fd > 65536) max_fd = 65536;
        for (int fd = 3; fd < max_fd; ++fd)
            if (fd != pipes[0][0] && fd != pipes[1][0]) ::close(fd);
        run_filter(streams, s);
    }
    for (int i = 0; i < 2; ++i) {
        ::close(pipes[i][0]);
        // dup2 leaves the new descriptor inheritable: the processes started from now on write
        // into the filter too.
        if (::dup2(pipes[i][1], i + 1) < 0) fatal("output filter: " + system_error_text(errno));
        ::close(pipes[i][1]);
    }
    return {};
}

}  // namespace platform
