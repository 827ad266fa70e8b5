// winsock2.h before windows.h (AF_INET, AF_INET6), iphlpapi.h after both (it needs their types).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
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

// The processes that listen on `port` over one address family. The table can grow between the
// call that sizes it and the one that fills it, so it is asked a few times.
shell::Result<void> add_listener_pids(ULONG family, std::uint16_t port, std::vector<DWORD>& pids) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (rc != NO_ERROR) return shell::err("cannot read the listening sockets: " + system_error_text(static_cast<int>(rc)));
    if (table.empty()) return {};
    if (family == AF_INET) {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
            if (table_port(t->table[i].dwLocalPort) == port) pids.push_back(t->table[i].dwOwningPid);
    } else {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
            if (table_port(t->table[i].dwLocalPort) == port) pids.push_back(t->table[i].dwOwningPid);
    }
    return {};
}

}  // namespace

shell::Result<void> port_served_by_own_user(std::uint16_t port) {
    std::vector<DWORD> pids;
    for (ULONG family : {static_cast<ULONG>(AF_INET), static_cast<ULONG>(AF_INET6)})
        if (auto added = add_listener_pids(family, port, pids); !added) return added;
    if (pids.empty()) return shell::err("nothing listens on port " + std::to_string(port));
    auto own = token_user(GetCurrentProcess());
    if (own.empty()) return shell::err("cannot read this process's user");
    for (DWORD pid : pids) {
        Owned process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        auto user = process ? token_user(process.get()) : std::vector<unsigned char>{};
        if (user.empty() || !EqualSid(sid_of(user), sid_of(own)))
            return shell::err("port " + std::to_string(port) + " is served by another user (process " + std::to_string(pid) + ")");
    }
    return {};
}

}  // namespace platform
