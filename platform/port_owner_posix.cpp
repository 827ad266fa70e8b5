#include <unistd.h>

#include "platform/files.h"
#include "platform/port_owner.h"

namespace platform {

namespace {

// A busy machine's table has a line of 150 bytes for each of some thousands of sockets.
constexpr std::size_t max_table_bytes = 64u << 20;

}  // namespace

shell::Result<void> port_served_by_own_user(std::uint16_t port) {
    std::vector<TcpListener> all;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_small_file(table, max_table_bytes);
        if (!text) {
            // A kernel without IPv6 has no tcp6 table; the IPv4 one is always there.
            if (std::string_view(table).ends_with("6") && !path_exists(table)) continue;
            return shell::err(std::string("cannot read ") + table + ": " + text.error());
        }
        auto listeners = parse_proc_net_tcp(*text);
        if (!listeners) return shell::err(std::string(table) + ": " + listeners.error());
        all.insert(all.end(), listeners->begin(), listeners->end());
    }
    return only_user_listens(all, port, static_cast<std::uint32_t>(::geteuid()));
}

}  // namespace platform
