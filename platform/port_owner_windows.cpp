// winsock2.h before windows.h (AF_INET, AF_INET6), iphlpapi.h after both (it needs their types).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
#include <vector>

#include "platform/port_owner.h"
#include "platform/process.h"

namespace platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Owned = std::unique_ptr<void, HandleCloser>;

// The table keeps the port in network byte order in the low 16 bits.
std::uint16_t table_port(DWORD value) {
    return static_cast<std::uint16_t>(((value & 0xff) << 8) | ((value >> 8) & 0xff));
}

// The processes owning the sockets of one table (listeners, or connections) over one address
// family that `wanted` picks by local and remote port. The table can grow between the call that
// sizes it and the one that fills it, so it is asked a few times.
template <typename Wanted>
shell::Result<void> add_owner_pids(ULONG family, TCP_TABLE_CLASS kind, Wanted wanted, std::vector<DWORD>& pids) {
    std::vector<unsigned char> table;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 8 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size);
        rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family, kind, 0);
    }
    if (rc != NO_ERROR) return shell::err("cannot read the TCP sockets: " + system_error_text(static_cast<int>(rc)));
    if (table.empty()) return {};
    auto add = [&](const auto& row) {
        // A closed connection's remains belong to no process.
        if (row.dwState != MIB_TCP_STATE_TIME_WAIT &&
            wanted(table_port(row.dwLocalPort), table_port(row.dwRemotePort)))
            pids.push_back(row.dwOwningPid);
    };
    if (family == AF_INET) {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) add(t->table[i]);
    } else {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) add(t->table[i]);
    }
    return {};
}

// The TOKEN_USER record of a process's token; nothing when the process cannot be asked (one of
// another user or of the system, as a rule), which counts as not ours.
std::vector<unsigned char> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Owned token(raw);
    DWORD len = 0;
    GetTokenInformation(raw, TokenUser, nullptr, 0, &len);
    if (len == 0) return {};
    std::vector<unsigned char> user(len);
    if (!GetTokenInformation(raw, TokenUser, user.data(), len, &len)) return {};
    return user;
}

PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Every one of `pids` runs as this process's user; otherwise the reason, for `port`.
shell::Result<void> all_own_user(const std::vector<DWORD>& pids, std::uint16_t port) {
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

}  // namespace

shell::Result<void> port_served_by_own_user(std::uint16_t port) {
    std::vector<DWORD> pids;
    auto on_port = [port](std::uint16_t local, std::uint16_t) { return local == port; };
    for (ULONG family : {static_cast<ULONG>(AF_INET), static_cast<ULONG>(AF_INET6)})
        if (auto added = add_owner_pids(family, TCP_TABLE_OWNER_PID_LISTENER, on_port, pids); !added) return added;
    if (pids.empty()) return shell::err("nothing listens on port " + std::to_string(port));
    return all_own_user(pids, port);
}

shell::Result<void> loopback_peer_is_own_user(std::uint16_t peer_port, std::uint16_t own_port) {
    std::vector<DWORD> pids;
    auto peer = [=](std::uint16_t local, std::uint16_t remote) { return local == peer_port && remote == own_port; };
    if (auto added = add_owner_pids(AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, peer, pids); !added) return added;
    if (pids.empty()) return shell::err("nothing answers on port " + std::to_string(peer_port));
    return all_own_user(pids, peer_port);
}

}  // namespace platform
