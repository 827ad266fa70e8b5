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

// The listening sockets of one table of the Linux kernel (the text of /proc/net/tcp or
// /proc/net/tcp6: a heading line, then one socket a line). A line that does not have the
// table's form fails the whole reading, so an unread socket can never count as absent.
shell::Result<std::vector<TcpListener>> parse_proc_net_tcp(std::string_view text);

// Succeeds when at least one socket listens on the TCP port `port` and every one that does
// (on any address, IPv4 or IPv6) belongs to this process's own user; otherwise the reason.
shell::Result<void> port_served_by_own_user(std::uint16_t port);

// The rule itself over tables already read, for any user id: the reason, or success.
shell::Result<void> only_user_listens(const std::vector<TcpListener>& listeners, std::uint16_t port, std::uint32_t uid);

}  // namespace platform
