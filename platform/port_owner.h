#pragma once
// Who holds the other end of a loopback connection: a loopback server of ours serves only this
// process's own user's connections, and the development run's relay takes a page only from a
// server of that user.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// One end of a TCP connection: an IPv6 address, an IPv4 one in its mapped form ::ffff:a.b.c.d
// (the form in which an IPv6 socket reaches an IPv4 listener), and a port.
struct TcpEndpoint {
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    bool operator==(const TcpEndpoint&) const = default;
};

// `address` in network order, 4 bytes (IPv4) or 16 (IPv6); an address of another length gives
// an endpoint that no socket has (the unspecified address).
TcpEndpoint tcp_endpoint(std::span<const std::uint8_t> address, std::uint16_t port);

struct TcpSocket {
    TcpEndpoint local;
    TcpEndpoint remote;
    unsigned state = 0;  // the kernel's TCP state number
    std::uint32_t uid = 0;
};

// Every socket of one table of the Linux kernel (the text of /proc/net/tcp or /proc/net/tcp6: a
// heading line, then one socket a line), with its addresses as this machine's kernel writes
// them. A line that does not have the table's form fails the whole reading, so an unread socket
// can never count as absent.
platform::Result<std::vector<TcpSocket>> parse_proc_net_sockets(std::string_view text);

// Succeeds when the socket at the other end of a loopback connection that this process accepted
// (the peer at `peer`, connected to our `local`) belongs to this process's own user; otherwise
// the reason. A peer that is no socket of this machine, or has already gone, is not ours.
platform::Result<void> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& local);

// The rule itself over tables already read, for any user id: the reason, or success.
platform::Result<void> only_user_connects(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                          const TcpEndpoint& local, std::uint32_t uid);

}  // namespace platform
