#include "platform/port_owner.h"

#include <charconv>
#include <string>

namespace platform {

namespace {

// The kernel's state number of a listening socket (TCP_LISTEN).
constexpr unsigned listen_state = 0x0A;
// A closed connection's remains: it holds the ports for a while but has no owner (uid 0).
constexpr unsigned time_wait_state = 0x06;

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <typename T>
bool number(std::string_view text, int base, T& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

shell::Result<std::vector<TcpSocket>> parse_proc_net_sockets(std::string_view text) {
    std::vector<TcpSocket> out;
    bool heading = true;
    std::size_t line_number = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++line_number;
        auto f = fields_of(line);
        if (f.empty()) continue;
        if (heading) {
            heading = false;
            if (f[0] == "sl") continue;
            return shell::err("unexpected socket table heading");
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        auto bad = [&] { return shell::err("unreadable socket table line " + std::to_string(line_number)); };
        if (f.size() < 8 || f[0].back() != ':') return bad();
        std::size_t local_colon = f[1].rfind(':');
        std::size_t remote_colon = f[2].rfind(':');
        if (local_colon == std::string_view::npos || remote_colon == std::string_view::npos) return bad();
        TcpSocket s;
        if (!number(f[1].substr(local_colon + 1), 16, s.local_port) ||
            !number(f[2].substr(remote_colon + 1), 16, s.remote_port) || !number(f[3], 16, s.state) ||
            !number(f[7], 10, s.uid))
            return bad();
        out.push_back(s);
    }
    return out;
}

std::vector<TcpListener> listeners_among(const std::vector<TcpSocket>& sockets) {
    std::vector<TcpListener> out;
    for (const auto& s : sockets)
        if (s.state == listen_state) out.push_back({s.local_port, s.uid});
    return out;
}

shell::Result<std::vector<TcpListener>> parse_proc_net_tcp(std::string_view text) {
    auto sockets = parse_proc_net_sockets(text);
    if (!sockets) return shell::err(sockets.error());
    return listeners_among(*sockets);
}

shell::Result<void> only_user_listens(const std::vector<TcpListener>& listeners, std::uint16_t port, std::uint32_t uid) {
    bool any = false;
    for (const auto& l : listeners) {
        if (l.port != port) continue;
        if (l.uid != uid)
            return shell::err("port " + std::to_string(port) + " is served by another user (uid " + std::to_string(l.uid) + ")");
        any = true;
    }
    if (!any) return shell::err("nothing listens on port " + std::to_string(port));
    return {};
}

shell::Result<void> only_user_at_peer(const std::vector<TcpSocket>& sockets, std::uint16_t peer_port,
                                      std::uint16_t own_port, std::uint32_t uid) {
    bool any = false;
    for (const auto& s : sockets) {
        if (s.local_port != peer_port || s.remote_port != own_port || s.state == time_wait_state) continue;
        if (s.uid != uid)
            return shell::err("port " + std::to_string(peer_port) + " is served by another user (uid " + std::to_string(s.uid) + ")");
        any = true;
    }
    if (!any) return shell::err("nothing answers on port " + std::to_string(peer_port));
    return {};
}

}  // namespace platform
