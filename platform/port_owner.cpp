#include "platform/port_owner.h"

#include <charconv>
#include <string>

namespace platform {

namespace {

// The kernel's state number of a listening socket (TCP_LISTEN).
constexpr unsigned listen_state = 0x0A;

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

shell::Result<std::vector<TcpListener>> parse_proc_net_tcp(std::string_view text) {
    std::vector<TcpListener> out;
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
        std::size_t colon = f[1].rfind(':');
        if (colon == std::string_view::npos) return bad();
        std::uint16_t port = 0;
        unsigned state = 0;
        std::uint32_t uid = 0;
        if (!number(f[1].substr(colon + 1), 16, port) || !number(f[3], 16, state) || !number(f[7], 10, uid))
            return bad();
        if (state == listen_state) out.push_back({port, uid});
    }
    return out;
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

}  // namespace platform
