#include <unistd.h>

#include "platform/files.h"
#include "platform/port_owner.h"

namespace platform {

namespace {

// A busy machine's table has a line of 150 bytes for each of some thousands of sockets.
constexpr std::size_t max_table_bytes = 64u << 20;

// Every socket of the IPv4 table, and of the IPv6 one when `with_v6`.
shell::Result<std::vector<TcpSocket>> read_sockets(bool with_v6) {
    std::vector<TcpSocket> all;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        bool v6 = std::string_view(table).ends_with("6");
        if (v6 && !with_v6) continue;
        auto text = read_small_file(table, max_table_bytes);
        if (!text) {
            // A kernel without IPv6 has no tcp6 table; the IPv4 one is always there.
            if (v6 && !path_exists(table)) continue;
            return shell::err(std::string("cannot read ") + table + ": " + text.error());
        }
        auto sockets = parse_proc_net_sockets(*text);
        if (!sockets) return shell::err(std::string(table) + ": " + sockets.error());
        all.insert(all.end(), sockets->begin(), sockets->end());
    }
    return all;
}

}  // namespace

shell::Result<void> port_served_by_own_user(std::uint16_t port) {
    auto sockets = read_sockets(true);
    if (!sockets) return shell::err(sockets.error());
    return only_user_listens(listeners_among(*sockets), port, static_cast<std::uint32_t>(::geteuid()));
}

shell::Result<void> loopback_peer_is_own_user(std::uint16_t peer_port, std::uint16_t own_port) {
    auto sockets = read_sockets(false);
    if (!sockets) return shell::err(sockets.error());
    return only_user_at_peer(*sockets, peer_port, own_port, static_cast<std::uint32_t>(::geteuid()));
}

}  // namespace platform
