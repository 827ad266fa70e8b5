/*
 * Implements the socket_system calls over BSD sockets, the handle being the file descriptor
 * widened to uintptr_t. Each socket and accepted connection gets close-on-exec when it is made,
 * and receive and send retry a call that a signal cut short.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"
#include "support/loopback_socket_system.h"

namespace tltest::socket_system {
namespace {

// -1 becomes all-ones, the value callers treat as no socket.
std::uintptr_t from_fd(int fd) { return fd < 0 ? ~std::uintptr_t{0} : static_cast<std::uintptr_t>(fd); }
int fd_of(std::uintptr_t s) { return static_cast<int>(s); }

}  // namespace

std::uintptr_t open_stream() { return from_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

bool bind_and_listen(std::uintptr_t s, int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0, so the system picks a free port, which local_port then reads back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd_of(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_of(s), backlog) == 0;
}

int local_port(std::uintptr_t s) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::uintptr_t accept_one(std::uintptr_t s) { return from_fd(::accept4(fd_of(s), nullptr, nullptr, SOCK_CLOEXEC)); }

bool readable_within(std::uintptr_t s, int ms) {
    pollfd p{fd_of(s), POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

long receive(std::uintptr_t s, char* buf, std::size_t size) {
    ssize_t n;
    do n = ::recv(fd_of(s), buf, size, 0);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

long send_some(std::uintptr_t s, const char* data, std::size_t size) {
    ssize_t n;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // would end the test program.
    do n = ::send(fd_of(s), data, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void shutdown_send(std::uintptr_t s) { ::shutdown(fd_of(s), SHUT_WR); }

void close(std::uintptr_t s) { ::close(fd_of(s)); }

std::string last_error_text() { return platform::system_error_text(errno); }

}  // namespace tltest::socket_system
