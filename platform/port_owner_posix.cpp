#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/port_owner.h"

namespace platform {

namespace {

// A busy machine's table has a line of 150 bytes for each of some thousands of sockets.
constexpr std::size_t max_table_bytes = 64u << 20;

// The sockets of both tables: IPv4 ones in the first, IPv6 ones (also those mapped onto IPv4)
// in the second.
platform::Result<std::vector<TcpSocket>> machine_sockets() {
    std::vector<TcpSocket> all;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_small_file(table, max_table_bytes);
        if (!text) {
            // A kernel without IPv6 has no tcp6 table; the IPv4 one is always there.
            if (std::string_view(table).ends_with("6") && !path_exists(table)) continue;
            return platform::err(std::string("cannot read ") + table + ": " + text.error());
        }
        auto sockets = parse_proc_net_sockets(*text);
        if (!sockets) return platform::err(std::string(table) + ": " + sockets.error());
        all.insert(all.end(), sockets->begin(), sockets->end());
    }
    return all;
}

std::uint32_t own_uid() { return static_cast<std::uint32_t>(::geteuid()); }

// The one socket whose ends are `from` (its own) and `to`, asked of the kernel by netlink
// (sock_diag): one lookup, where reading the tables walks every socket of the machine, some
// milliseconds each time. Nothing when the kernel gave no answer, or none that tells a missing
// socket from a missing sock_diag handler (both ENOENT): the tables decide then.
std::optional<TcpSocket> diag_socket(const TcpEndpoint& from, const TcpEndpoint& to) {
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const bool v4 = std::memcmp(from.address.data(), mapped, 12) == 0 && std::memcmp(to.address.data(), mapped, 12) == 0;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    // An IPv4 lookup also finds an IPv6 socket mapped onto IPv4: both are kept in one hash.
    ask.req.sdiag_family = v4 ? AF_INET : AF_INET6;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = htons(from.port);
    ask.req.id.idiag_dport = htons(to.port);
    std::memcpy(ask.req.id.idiag_src, from.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
    std::memcpy(ask.req.id.idiag_dst, to.address.data() + (v4 ? 12 : 0), v4 ? 4 : 16);
    ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    FileHandle socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    const int fd = static_cast<int>(socket.get());
    if (fd < 0 || ::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) return std::nullopt;
    alignas(nlmsghdr) char buf[8192];
    ssize_t n = -1;
    do n = ::recv(fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
    const auto* answer = reinterpret_cast<const nlmsghdr*>(buf);
    if (n < 0 || !NLMSG_OK(answer, static_cast<unsigned>(n))) return std::nullopt;
    if (answer->nlmsg_type != SOCK_DIAG_BY_FAMILY || answer->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
    return TcpSocket{from, to, msg->idiag_state, msg->idiag_uid};
}

}  // namespace

platform::Result<void> peer_is_own_user(const TcpEndpoint& peer, const TcpEndpoint& local) {
    if (auto socket = diag_socket(peer, local)) return only_user_connects({*socket}, peer, local, own_uid());
    auto sockets = machine_sockets();
    if (!sockets) return platform::err(sockets.error());
    return only_user_connects(*sockets, peer, local, own_uid());
}

}  // namespace platform
