#pragma once
// The few calls of the system's sockets that support/loopback_socket.cpp is written over (BSD
// sockets here, Winsock on Windows), with the socket as an integer handle; all-ones is none.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tltest::socket_system {

// A TCP socket that no child inherits; all-ones when that fails.
std::uintptr_t open_stream();
// Binds to 127.0.0.1 at `port` (0: the system chooses) and listens.
bool bind_and_listen(std::uintptr_t s, int backlog);
// The local port, or 0.
int local_port(std::uintptr_t s);
// A new connection that no child inherits, or all-ones.
std::uintptr_t accept_one(std::uintptr_t s);
// Whether data (or the peer's end) is waiting within `ms`.
bool readable_within(std::uintptr_t s, int ms);
// As recv and send: the count, 0 at the peer's end, below 0 on failure.
long receive(std::uintptr_t s, char* buf, std::size_t size);
long send_some(std::uintptr_t s, const char* data, std::size_t size);
void shutdown_send(std::uintptr_t s);
void close(std::uintptr_t s);
// The text of the last failed socket call.
std::string last_error_text();

}  // namespace tltest::socket_system
