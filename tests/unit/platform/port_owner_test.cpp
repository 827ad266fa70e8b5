// Who serves a local port, read from the kernel's socket tables: a development page is trusted
// only when every listener on its port belongs to the launcher's own user.

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/port_owner.h"

namespace {

using platform::TcpListener;

std::vector<TcpListener> fixture(const char* name) {
    auto text = platform::read_small_file(std::string(TL_SOURCE_DIR) + "/tests/fixtures/proc_net/" + name, 1 << 20);
    EXPECT_TRUE(text.ok()) << name;
    auto parsed = platform::parse_proc_net_tcp(text.ok() ? *text : "");
    EXPECT_TRUE(parsed.ok()) << name << ": " << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? *parsed : std::vector<TcpListener>{};
}

TEST(PortOwner, OnlyListeningSocketsAreRead) {
    auto v4 = fixture("tcp");
    ASSERT_EQ(v4.size(), 2u) << "the two connections on port 1420 are no listeners";
    EXPECT_EQ(v4[0].port, 1420);
    EXPECT_EQ(v4[0].uid, 1000u);
    EXPECT_EQ(v4[1].port, 8780);
    EXPECT_EQ(v4[1].uid, 0u);
    auto v6 = fixture("tcp6");
    ASSERT_EQ(v6.size(), 2u);
    EXPECT_EQ(v6[0].port, 1420);
    EXPECT_EQ(v6[0].uid, 1001u);
}

TEST(PortOwner, EveryListenerOnThePortMustBeTheUsersOwn) {
    auto v4 = fixture("tcp");
    auto both = v4;
    for (const auto& l : fixture("tcp6")) both.push_back(l);
    struct Case {
        const std::vector<TcpListener>* tables;
        std::uint16_t port;
        std::uint32_t uid;
        const char* error;  // nullptr: trusted
    };
    const Case cases[] = {
        {&v4, 1420, 1000, nullptr},
        {&v4, 1420, 1001, "port 1420 is served by another user (uid 1000)"},
        {&both, 1420, 1000, "port 1420 is served by another user (uid 1001)"},
        {&both, 1420, 1001, "port 1420 is served by another user (uid 1000)"},
        {&both, 8080, 1000, nullptr},
        {&both, 1421, 1000, "nothing listens on port 1421"},
        {&v4, 8080, 1000, "nothing listens on port 8080"},
    };
    for (const auto& c : cases) {
        auto r = platform::only_user_listens(*c.tables, c.port, c.uid);
        EXPECT_EQ(r.ok(), c.error == nullptr) << c.port << " for uid " << c.uid;
        if (c.error && !r.ok()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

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
    for (const auto& c : cases) EXPECT_EQ(platform::parse_proc_net_tcp(c.text).ok(), c.ok) << c.text;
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
    // Nothing listens on port 1 here, so the answer says so rather than failing to read.
    auto r = platform::port_served_by_own_user(1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "nothing listens on port 1");
    auto peer = platform::peer_is_own_user(loopback(1), loopback(2));
    ASSERT_FALSE(peer.ok());
    EXPECT_EQ(peer.error(), "no socket of this machine connects from port 1");
}

}  // namespace
