/*
 * Wraps one socket handle from the socket_system calls in a move-only owner, all-ones meaning
 * none. Every blocking step goes through wait_readable against a steady-clock deadline, so accept,
 * read_line and finish end when their time runs out.
 */
#include "support/loopback_socket.h"

#include <algorithm>
#include <utility>

#include "platform/process.h"
#include "support/loopback_socket_system.h"

namespace tltest {

namespace sys = socket_system;

LoopbackSocket::~LoopbackSocket() { close(); }

// The source is left invalid, so its destructor closes nothing.
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : m_handle(std::exchange(other.m_handle, invalid)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    // Swapping hands our old socket to the source, whose destructor then closes it.
    std::swap(m_handle, other.m_handle);
    return *this;
}

LoopbackSocket LoopbackSocket::listen(int backlog) {
    LoopbackSocket s(sys::open_stream());
    // A port of 0 means getsockname failed, which also counts as no listener.
    if (!s.valid() || !sys::bind_and_listen(s.m_handle, backlog) || s.port() == 0)
        platform::fatal("no loopback listener: " + sys::last_error_text());
    return s;
}

bool LoopbackSocket::valid() const { return m_handle != invalid; }

int LoopbackSocket::port() const { return sys::local_port(m_handle); }

bool LoopbackSocket::wait_readable(std::chrono::steady_clock::time_point deadline) const {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // In slices, so that a wait that the system cuts short (a signal) goes on.
        if (sys::readable_within(m_handle, static_cast<int>(std::min<long long>(left.count(), 1000)))) return true;
    }
}

LoopbackSocket LoopbackSocket::accept(std::chrono::milliseconds timeout) const {
    if (!wait_readable(std::chrono::steady_clock::now() + timeout)) return {};
    return LoopbackSocket(sys::accept_one(m_handle));
}

std::optional<std::string> LoopbackSocket::read_line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    // One byte at a time: what follows the line stays for the next reader.
    for (;;) {
        if (!wait_readable(deadline)) return std::nullopt;
        char c = 0;
        if (sys::receive(m_handle, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

bool LoopbackSocket::write(std::string_view data) {
    while (!data.empty()) {
        long n = sys::send_some(m_handle, data.data(), data.size());
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool LoopbackSocket::finish(std::chrono::milliseconds timeout) {
    sys::shutdown_send(m_handle);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[256];
    while (wait_readable(deadline))
        if (sys::receive(m_handle, buf, sizeof buf) <= 0) return true;
    return false;
}

void LoopbackSocket::close() {
    if (valid()) sys::close(m_handle);
    m_handle = invalid;
}

}  // namespace tltest
