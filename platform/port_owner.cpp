/*
 * Reads the Linux kernel's TCP socket tables and decides whether a loopback peer belongs to a
 * given user. parse_proc_net_sockets splits each line into fields, reads its endpoints through
 * endpoint, address and number, and turns IPv4 addresses into the 16-byte mapped form through
 * tcp_endpoint. only_user_connects then scans the parsed sockets for the peer's own end.
 */
#include "platform/port_owner.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A connection closed on this side and waiting out its time (TCP_TIME_WAIT), and one still in
// its handshake at a listener (TCP_NEW_SYN_RECV): stand-ins the kernel keeps without an owner,
// whose uid reads 0 whoever made them.
constexpr unsigned time_wait_state = 0x06;
constexpr unsigned new_syn_recv_state = 0x0C;

// Runs of spaces and tabs count as one separator, and leading ones are skipped, so no field is
// ever empty.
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
    // The whole text must be consumed: "1F:" fails, while "0050" in base 16 gives 80. A value too
    // large for T fails as well.
    return ec == std::errc() && end == text.data() + text.size();
}

// An address as the kernel writes it: 8 or 32 hex digits, each group of 8 a 32-bit word in the
// machine's own byte order.
bool address(std::string_view text, std::array<std::uint8_t, 16>& out) {
    if (text.size() != 8 && text.size() != 32) return false;
    std::array<std::uint8_t, 16> raw{};
    // Eight digits give one word and thirty-two give four. On a little-endian machine, "0100007F"
    // reads as 0x0100007F and is stored as 7F 00 00 01, which is 127.0.0.1.
    for (std::size_t i = 0; i * 8 < text.size(); ++i) {
        std::uint32_t word = 0;
        if (!number(text.substr(i * 8, 8), 16, word)) return false;
        std::memcpy(raw.data() + i * 4, &word, 4);
    }
    // Half the digit count is the byte count, 4 or 16, so an IPv4 address comes out in its ::ffff:
    // form.
    out = tcp_endpoint(std::span(raw.data(), text.size() / 2), 0).address;
    return true;
}

bool endpoint(std::string_view text, TcpEndpoint& out) {
    // The last colon splits the text, and the port after it is hex.
    std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && address(text.substr(0, colon), out.address) &&
           number(text.substr(colon + 1), 16, out.port);
}

}  // namespace

TcpEndpoint tcp_endpoint(std::span<const std::uint8_t> address, std::uint16_t port) {
    TcpEndpoint e;
    e.port = port;
    if (address.size() == 16) {
        std::copy(address.begin(), address.end(), e.address.begin());
    } else if (address.size() == 4) {
        e.address[10] = e.address[11] = 0xff;
        std::copy(address.begin(), address.end(), e.address.begin() + 12);
    }
    return e;
}

platform::Result<std::vector<TcpSocket>> parse_proc_net_sockets(std::string_view text) {
    std::vector<TcpSocket> out;
    bool heading = true;
    std::size_t line_number = 0;
    // Blank lines still count, so the number in an error matches the line in the text.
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
            return platform::err("unexpected socket table heading");
        }
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        TcpSocket s;
        // The first field is the slot, such as "0:".
        if (f.size() < 8 || f[0].back() != ':' || !endpoint(f[1], s.local) || !endpoint(f[2], s.remote) ||
            !number(f[3], 16, s.state) || !number(f[7], 10, s.uid))
            return platform::err("unreadable socket table line " + std::to_string(line_number));
        out.push_back(s);
    }
    return out;
}

platform::Result<void> only_user_connects(const std::vector<TcpSocket>& sockets, const TcpEndpoint& peer,
                                          const TcpEndpoint& local, std::uint32_t uid) {
    bool any = false;
    for (const auto& s : sockets) {
        // Only a socket whose own end is the peer and whose far end is our local endpoint counts.
        if (s.local != peer || s.remote != local || s.state == time_wait_state || s.state == new_syn_recv_state)
            continue;
        // One match of another user fails the check, even when another match is the user's own.
        if (s.uid != uid)
            return platform::err("the connection from port " + std::to_string(peer.port) + " belongs to another user (uid " +
                              std::to_string(s.uid) + ")");
        any = true;
    }
    if (!any) return platform::err("no socket of this machine connects from port " + std::to_string(peer.port));
    return {};
}

}  // namespace platform
