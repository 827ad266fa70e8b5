#include "platform/output_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output_filter_stream.h"
#include "platform/process.h"

namespace platform {

namespace {

using filter::max_secret;
using filter::Secret;

bool write_all(std::intptr_t out, const char* data, std::size_t size) {
    int fd = static_cast<int>(out);
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Stream {
    int in = -1;
    filter::Stream filtered;
};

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
            char data[filter::max_read];
            ssize_t n = ::read(streams[i].in, data, sizeof data);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                filter::pass(streams[i].filtered, data, static_cast<std::size_t>(n), s, false);
                continue;
            }
            filter::pass(streams[i].filtered, data, 0, s, true);
            ::close(streams[i].in);
            streams[i].in = -1;  // poll skips a negative descriptor
            --open;
        }
    }
    ::_exit(0);
}

}  // namespace

platform::Result<void> hide_in_output(std::string_view secret) {
    if (secret.empty() || secret.size() > max_secret) return platform::err("output filter: bad secret size");
    Secret s{};
    std::memcpy(s.text, secret.data(), secret.size());
    s.size = secret.size();

    int pipes[2][2];
    if (::pipe2(pipes[0], O_CLOEXEC) != 0) return platform::err("output filter: " + system_error_text(errno));
    if (::pipe2(pipes[1], O_CLOEXEC) != 0) {
        int e = errno;
        for (int fd : pipes[0]) ::close(fd);
        return platform::err("output filter: " + system_error_text(e));
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        for (auto& p : pipes) for (int fd : p) ::close(fd);
        return platform::err("output filter: " + system_error_text(e));
    }
    if (pid == 0) {
        // Only system calls from here on: another thread may have held a lock at the fork.
        Stream streams[2];
        for (int i = 0; i < 2; ++i) {
            ::close(pipes[i][1]);
            streams[i].in = pipes[i][0];
            streams[i].filtered.out = i + 1;  // the original standard output and error
            streams[i].filtered.write = write_all;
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

void flush_output_filter() {}

}  // namespace platform
