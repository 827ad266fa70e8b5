// Who serves a local port, read from the kernel's socket tables: every listener on a port, and
// the socket at the far end of one connection, each compared with the launcher's own user.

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
        {heading + "   0: 0100007F:058C 00000000 0A 0:0 0:0 0 1000\n", false},             // no remote port
        {heading + "   0: 0100007F:058C 00000000:0000 0A 0:0 0:0 0 -5\n", false},          // uid not a number
        {heading + "   0: 0100007F:1058C 00000000:0000 0A 0:0 0:0 0 1000\n", false},       // port beyond 16 bits
        {heading + "   0: 0100007F:058C 00000000:0000 0A 0:0 0:0 0 99999999999\n", false}, // uid beyond 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_proc_net_tcp(c.text).ok(), c.ok) << c.text;
}

// The far end of one connection: the fixture's client 127.0.0.1:54321 (uid 1000) talks to a
// server socket on port 1420 of uid 1001, beside the listener on 1420 of uid 1000.
TEST(PortOwner, ThePeerOfAConnectionIsTheSocketAtItsOtherEnd) {
    auto text = platform::read_small_file(std::string(TL_SOURCE_DIR) + "/tests/fixtures/proc_net/tcp", 1 << 20);
    ASSERT_TRUE(text.ok());
    auto table = platform::parse_proc_net_sockets(*text);
    ASSERT_TRUE(table.ok()) << table.error();
    ASSERT_EQ(table->size(), 4u);
    EXPECT_EQ(platform::listeners_among(*table).size(), 2u);
    const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    auto row = [](const char* state, const char* uid) {
        return std::string("   0: 0100007F:058C 0100007F:D431 ") + state + " 0:0 0:0 0 " + uid + "\n";
    };
    // A connection closed and then made again between the same ports: the old one's remains
    // (TIME_WAIT, uid 0) stand beside the new one.
    auto again = platform::parse_proc_net_sockets(heading + row("06", "0") + row("01", "1000"));
    auto only_remains = platform::parse_proc_net_sockets(heading + row("06", "0"));
    ASSERT_TRUE(again.ok() && only_remains.ok());
    struct Case {
        const std::vector<platform::TcpSocket>* table;
        std::uint16_t peer;
        std::uint16_t own;
        std::uint32_t uid;
        const char* error;  // nullptr: ours
    };
    const Case cases[] = {
        {&*table, 1420, 54321, 1001, nullptr},
        {&*table, 1420, 54321, 1000, "port 1420 is served by another user (uid 1001)"},  // the listener is ours
        {&*table, 54321, 1420, 1000, nullptr},                                           // seen from the server
        {&*table, 1420, 54322, 1000, "nothing answers on port 1420"},                    // the listener is no peer
        {&*again, 1420, 54321, 1000, nullptr},
        {&*only_remains, 1420, 54321, 0, "nothing answers on port 1420"},
    };
    for (const auto& c : cases) {
        auto r = platform::only_user_at_peer(*c.table, c.peer, c.own, c.uid);
        EXPECT_EQ(r.ok(), c.error == nullptr) << c.peer << " from " << c.own << " for uid " << c.uid;
        if (c.error && !r.ok()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(PortOwner, TheRunningMachinesTablesAreRead) {
    // Nothing listens on port 1 here, so the answer says so rather than failing to read.
    auto r = platform::port_served_by_own_user(1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "nothing listens on port 1");
    auto peer = platform::loopback_peer_is_own_user(1, 1);
    ASSERT_FALSE(peer.ok());
    EXPECT_EQ(peer.error(), "nothing answers on port 1");
}

}  // namespace
