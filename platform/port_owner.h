#pragma once
// Who listens on a local TCP port: a page served from a loopback port is trusted only when the
// server behind it runs as this process's own user, not as another user of the same machine.

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace platform {

struct TcpListener {
    std::uint16_t port = 0;
    std::uint32_t uid = 0;
};

// One socket of the kernel's tables: its local and remote ports, its state number (0x0A
// listening, 0x06 TIME_WAIT, ...) and its owner.
struct TcpSocket {
    std::uint16_t local_port = 0;
    std::uint16_t remote_port = 0;
    unsigned state = 0;
    std::uint32_t uid = 0;
};

// Every socket of one table (the text of /proc/net/tcp or /proc/net/tcp6), read as strictly as
// parse_proc_net_tcp reads it.
shell::Result<std::vector<TcpSocket>> parse_proc_net_sockets(std::string_view text);

// The listening sockets of one table of the Linux kernel (the text of /proc/net/tcp or
// /proc/net/tcp6: a heading line, then one socket a line). A line that does not have the
// table's form fails the whole reading, so an unread socket can never count as absent.
shell::Result<std::vector<TcpListener>> parse_proc_net_tcp(std::string_view text);

// The listening ones among `sockets`.
std::vector<TcpListener> listeners_among(const std::vector<TcpSocket>& sockets);

// Succeeds when at least one socket listens on the TCP port `port` and every one that does
// (on any address, IPv4 or IPv6) belongs to this process's own user; otherwise the reason.
shell::Result<void> port_served_by_own_user(std::uint16_t port);

// The rule itself over tables already read, for any user id: the reason, or success.
shell::Result<void> only_user_listens(const std::vector<TcpListener>& listeners, std::uint16_t port, std::uint32_t uid);

// Succeeds when the socket at the far end of this process's IPv4 loopback connection from
// `own_port` to `peer_port` belongs to this process's own user. Asked once the connection
// stands, so the answer names the one socket that takes this connection's bytes: a server of
// another user that took the port for a moment (before or after a server of ours) cannot pass
// for ours. A peer that is already gone counts as not ours.
shell::Result<void> loopback_peer_is_own_user(std::uint16_t peer_port, std::uint16_t own_port);

// The rule itself over tables already read: every live socket (TIME_WAIT keeps no owner) with
// local port `peer_port` and remote port `own_port` belongs to `uid`, and there is one.
shell::Result<void> only_user_at_peer(const std::vector<TcpSocket>& sockets, std::uint16_t peer_port,
                                      std::uint16_t own_port, std::uint32_t uid);

}  // namespace platform
