// Who holds the other end of a loopback connection, read from the kernel's socket tables: a
// loopback server of ours serves only the launcher's own user.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/port_owner.h"

namespace {

TEST(PortOwner, ATableOfAnotherFormIsNotTakenAsEmpty) {
    const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    const std::string good = "   0: 0100007F:058C 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1\n";
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"", true},
        {heading, true},
        {heading + good + "\n", true},
        {good, false},                                                                     // no heading
        {heading + "   0: 0100007F:058C 00000000:0000 0A 00000000:00000000\n", false},     // cut short
        {heading + "   0: 0100007F:05ZC 00000000:0000 0A 0:0 0:0 0 1000\n", false},        // port not hex
        {heading + "   0: 0100007F 00000000:0000 0A 0:0 0:0 0 1000\n", false},             // no port
        {heading + "   0: 0100007F:058C 00000000:0000 0A 0:0 0:0 0 -5\n", false},          // uid not a number
        {heading + "   0: 0100007F:1058C 00000000:0000 0A 0:0 0:0 0 1000\n", false},       // port beyond 16 bits
        {heading + "   0: 0100007F:058C 00000000:0000 0A 0:0 0:0 0 99999999999\n", false}, // uid beyond 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_proc_net_sockets(c.text).ok(), c.ok) << c.text;
    // Tables as a kernel writes them, IPv4 and IPv6, read whole.
    for (const char* name : {"tcp", "tcp6"}) {
        auto text = platform::read_small_file(std::string(TL_SOURCE_DIR) + "/tests/fixtures/proc_net/" + name, 1 << 20);
        ASSERT_TRUE(text.ok()) << name;
        auto sockets = platform::parse_proc_net_sockets(*text);
        ASSERT_TRUE(sockets.ok()) << name << ": " << sockets.error();
        EXPECT_EQ(sockets->size(), std::string(name) == "tcp" ? 4u : 2u) << name;
    }
}

platform::TcpEndpoint loopback(std::uint16_t port) {
    const std::uint8_t address[] = {127, 0, 0, 1};
    return platform::tcp_endpoint(address, port);
}

TEST(PortOwner, TheOtherEndOfAConnectionIsFoundByBothItsEnds) {
    const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    // A client at 127.0.0.1:54322 of uid 1000 on 1420 after an earlier connection of the same
    // ports, now waiting out its time with no owner (uid 0); and one over IPv6, mapped onto
    // IPv4, from 54323 of uid 1001.
    const std::string again = heading +
                              "   0: 0100007F:D432 0100007F:058C 06 0:0 0:0 0 0\n"
                              "   1: 0100007F:D432 0100007F:058C 01 0:0 0:0 0 1000\n";
    const std::string waiting = heading + "   0: 0100007F:D432 0100007F:058C 06 0:0 0:0 0 0\n";
    const std::string mapped = heading +
                               "   0: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:058C 01 0:0 0:0 0 1001\n";
    auto text = platform::read_small_file(std::string(TL_SOURCE_DIR) + "/tests/fixtures/proc_net/tcp", 1 << 20);
    ASSERT_TRUE(text.ok());
    struct Case {
        std::string table;
        std::uint16_t peer;
        std::uint16_t local;
        std::uint32_t uid;
        const char* error;  // nullptr: ours
    };
    const Case cases[] = {
        {*text, 54321, 1420, 1000, nullptr},
        {*text, 54321, 1420, 1001, "the connection from port 54321 belongs to another user (uid 1000)"},
        {*text, 1420, 54321, 1001, nullptr},  // the server's end, of its own user
        {*text, 54322, 1420, 1000, "no socket of this machine connects from port 54322"},
        {*text, 54321, 1421, 1000, "no socket of this machine connects from port 54321"},
        {again, 54322, 1420, 1000, nullptr},
        {again, 54322, 1420, 0, "the connection from port 54322 belongs to another user (uid 1000)"},
        {waiting, 54322, 1420, 0, "no socket of this machine connects from port 54322"},
        {mapped, 54323, 1420, 1001, nullptr},
        {mapped, 54323, 1420, 1000, "the connection from port 54323 belongs to another user (uid 1001)"},
    };
    for (const auto& c : cases) {
        auto sockets = platform::parse_proc_net_sockets(c.table);
        ASSERT_TRUE(sockets.ok()) << sockets.error();
        auto r = platform::only_user_connects(*sockets, loopback(c.peer), loopback(c.local), c.uid);
        EXPECT_EQ(r.ok(), c.error == nullptr) << c.peer << " to " << c.local << " for uid " << c.uid;
        if (c.error && !r.ok()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
    // An address of another length names no socket.
    const std::uint8_t odd[] = {127, 0, 0};
    EXPECT_TRUE(platform::tcp_endpoint(odd, 54321) == (platform::TcpEndpoint{{}, 54321}));

    for (const char* bad : {"   0: 0100007F:D432 0100007:058C 01 0:0 0:0 0 1000\n",     // remote address cut short
                            "   0: 0100007F:D432 0100007F058C 01 0:0 0:0 0 1000\n",     // remote without its port
                            "   0: 0100007F:D432 0100007G:058C 01 0:0 0:0 0 1000\n"})   // not hex
        EXPECT_FALSE(platform::parse_proc_net_sockets(heading + bad).ok()) << bad;
}

TEST(PortOwner, TheRunningMachinesTablesAreRead) {
    // No connection runs from port 1 here, so the answer says so rather than failing to read.
    auto peer = platform::peer_is_own_user(loopback(1), loopback(2));
    ASSERT_FALSE(peer.ok());
    EXPECT_EQ(peer.error(), "no socket of this machine connects from port 1");
}

}  // namespace
