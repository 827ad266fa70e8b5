// winsock2.h before windows.h (AF_INET, AF_INET6), iphlpapi.h after both (it needs their types).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/port_owner.h"
#include "platform/process.h"
#include "platform/token_user.h"

namespace platform {

using win::sid_of;
using win::token_user;

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Owned = std::unique_ptr<void, HandleCloser>;

// The table keeps the port in network byte order in the low 16 bits.
std::uint16_t table_port(DWORD value) {
    return static_cast<std::uint16_t>(((value & 0xff) << 8) | ((value >> 8) & 0xff));
}

// One of the system's TCP tables for one address family. The table can grow between the call
// that sizes it and the one that fills it, so it is asked a few times.
platform::Result<std::vector<unsigned char>> tcp_table(ULONG family, TCP_TABLE_CLASS kind) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family, kind, 0);
    }
    if (rc != NO_ERROR) return platform::err("cannot read the TCP sockets: " + system_error_text(static_cast<int>(rc)));
    return table;
}

TcpEndpoint endpoint_v4(DWORD address, DWORD port) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, 4);  // kept in network order
    return tcp_endpoint(bytes, table_port(port));
}

TcpEndpoint endpoint_v6(const UCHAR* address, DWORD port) { return tcp_endpoint(std::span(address, 16), table_port(port)); }

// The processes whose connection runs from `peer` to `local`, over one address family; a
// connection that has ended (TIME_WAIT) has no owner left and is passed over.
platform::Result<void> add_connection_pids(ULONG family, const TcpEndpoint& peer, const TcpEndpoint& local,
                                           std::vector<DWORD>& pids) {
    auto read = tcp_table(family, TCP_TABLE_OWNER_PID_CONNECTIONS);
    if (!read) return platform::err(read.error());
    const std::vector<unsigned char>& table = *read;
    if (table.empty()) return {};
    auto add = [&](DWORD state, const TcpEndpoint& from, const TcpEndpoint& to, DWORD pid) {
        if (state != MIB_TCP_STATE_TIME_WAIT && from == peer && to == local) pids.push_back(pid);
    };
    if (family == AF_INET) {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const auto& r = t->table[i];
            add(r.dwState, endpoint_v4(r.dwLocalAddr, r.dwLocalPort), endpoint_v4(r.dwRemoteAddr, r.dwRemotePort),
                r.dwOwningPid);
        }
    } else {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const auto& r = t->table[i];
            add(r.dwState, endpoint_v6(r.ucLocalAddr, r.dwLocalPort), endpoint_v6(r.ucRemoteAddr, r.dwRemotePort),
                r.dwOwningPid);
        }
    }
    return {};
}

// The first of `pids` that does not run as this process's user, or nothing when all do. A
// process that cannot be asked (one of another user or of the system, as a rule) is not ours.
platform::Result<std::optional<DWORD>> first_of_another_user(const std::vector<DWORD>& pids) {
    auto own = token_user(GetCurrentProcess());
    if (own.empty()) return platform::err("cannot read this process's user");
    for (DWORD pid : pids) {
        Owned process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        auto user = process ? token_user(process.get()) : std::vector<unsigned char>{};
        if (user.empty() || !EqualSid(sid_of(user), sid_of(own))) return std::optional<DWORD>(pid);
    }
    return std::optional<DWORD>();
}

}  // namespace

platform::Result<void> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& local) {
    std::vector<DWORD> pids;
    for (ULONG family : {static_cast<ULONG>(AF_INET), static_cast<ULONG>(AF_INET6)})
        if (auto added = add_connection_pids(family, peer, local, pids); !added) return added;
    if (pids.empty()) return platform::err("no socket of this machine connects from port " + std::to_string(peer.port));
    auto other = first_of_another_user(pids);
    if (!other) return platform::err(other.error());
    if (*other)
        return platform::err("the connection from port " + std::to_string(peer.port) + " belongs to another user (process " +
                          std::to_string(**other) + ")");
    return {};
}

}  // namespace platform
