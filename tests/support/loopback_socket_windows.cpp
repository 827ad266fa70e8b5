/*
 * Implements the socket_system calls over Winsock, starting it once before the first socket. The
 * SOCKET value is the handle, and INVALID_SOCKET is already all-ones, so results pass through
 * unchanged. Sockets are made non-inheritable, and the listener is bound exclusively.
 */
#include <winsock2.h>

#include <mutex>

#include "platform/process.h"
#include "support/loopback_socket_system.h"

namespace tltest::socket_system {
namespace {

// Winsock starts once per process, before the first socket, and stays up until the end.
void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        // A failed start ends the test program, since no socket call could work after it.
        if (int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0)
            platform::fatal("WSAStartup failed: " + platform::system_error_text(rc));
    });
}

SOCKET socket_of(std::uintptr_t s) { return static_cast<SOCKET>(s); }

// recv and send take an int length, so a larger size is capped at 2^30 bytes; the callers' loops
// then read or send the rest.
int clamp(std::size_t size) { return size > 1 << 30 ? 1 << 30 : static_cast<int>(size); }

}  // namespace

std::uintptr_t open_stream() {
    start_winsock();
    // WSA_FLAG_NO_HANDLE_INHERIT keeps any started child from inheriting the socket.
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool bind_and_listen(std::uintptr_t s, int backlog) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without this, another program could bind the same port and take our connections.
    BOOL exclusive = TRUE;
    setsockopt(socket_of(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    return ::bind(socket_of(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(socket_of(s), backlog) == 0;
}

int local_port(std::uintptr_t s) {
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::getsockname(socket_of(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

std::uintptr_t accept_one(std::uintptr_t s) {
    // An accepted socket takes its listener's attributes, which no child inherits.
    return ::accept(socket_of(s), nullptr, nullptr);
}

bool readable_within(std::uintptr_t s, int ms) {
    WSAPOLLFD p{socket_of(s), POLLRDNORM, 0};
    // A WSAPoll error, below 0, is treated the same as a timeout.
    return WSAPoll(&p, 1, ms) > 0;
}

long receive(std::uintptr_t s, char* buf, std::size_t size) { return ::recv(socket_of(s), buf, clamp(size), 0); }

long send_some(std::uintptr_t s, const char* data, std::size_t size) {
    return ::send(socket_of(s), data, clamp(size), 0);
}

void shutdown_send(std::uintptr_t s) { ::shutdown(socket_of(s), SD_SEND); }

void close(std::uintptr_t s) { ::closesocket(socket_of(s)); }

std::string last_error_text() { return platform::system_error_text(WSAGetLastError()); }

}  // namespace tltest::socket_system
