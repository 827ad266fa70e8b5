#include <unistd.h>

#include "platform/files.h"
#include "platform/port_owner.h"

namespace platform {

namespace {

// A busy machine's table has a line of 150 bytes for each of some thousands of sockets.
constexpr std::size_t max_table_bytes = 64u << 20;

// The sockets of both tables: IPv4 ones in the first, IPv6 ones (also those mapped onto IPv4)
// in the second.
shell::Result<std::vector<TcpSocket>> machine_sockets() {
    std::vector<TcpSocket> all;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_small_file(table, max_table_bytes);
        if (!text) {
            // A kernel without IPv6 has no tcp6 table; the IPv4 one is always there.
            if (std::string_view(table).ends_with("6") && !path_exists(table)) continue;
            return shell::err(std::string("cannot read ") + table + ": " + text.error());
        }
        auto sockets = parse_proc_net_sockets(*text);
        if (!sockets) return shell::err(std::string(table) + ": " + sockets.error());
        all.insert(all.end(), sockets->begin(), sockets->end());
    }
    return all;
}

std::uint32_t own_uid() { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace

shell::Result<void> port_served_by_own_user(std::uint16_t port) {
    auto sockets = machine_sockets();
    if (!sockets) return shell::err(sockets.error());
    return only_user_listens(listeners_of(*sockets), port, own_uid());
}

shell::Result<void> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& local) {
    auto sockets = machine_sockets();
    if (!sockets) return shell::err(sockets.error());
    return only_user_connects(*sockets, peer, local, own_uid());
}

}  // namespace platform
