// Who listens on a TCP port on Windows: the owning process's user, compared with ours.

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/port_owner.h"

namespace {

class Winsock {
public:
    Winsock() { ok = WSAStartup(MAKEWORD(2, 2), &data) == 0; }
    ~Winsock() {
        if (ok) WSACleanup();
    }
    bool ok = false;

private:
    WSADATA data{};
};

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(PortOwner, OurOwnListenerIsOursAndAClosedPortHasNone) {
    Winsock winsock;
    ASSERT_TRUE(winsock.ok);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(s, 1), 0);
    int len = sizeof addr;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const auto port = ntohs(addr.sin_port);

    auto own = platform::port_served_by_own_user(port);
    // Wine's socket table names no owning process (pid 0), which must count as someone else's.
    if (under_wine()) {
        ASSERT_FALSE(own.ok());
        EXPECT_EQ(own.error(), "port " + std::to_string(port) + " is served by another user (process 0)");
    } else {
        EXPECT_TRUE(own.ok()) << own.error();
    }
    closesocket(s);
    auto closed = platform::port_served_by_own_user(port);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "nothing listens on port " + std::to_string(port));
}

TEST(PortOwner, ThePeerOfOurOwnConnectionIsOurs) {
    Winsock winsock;
    ASSERT_TRUE(winsock.ok);
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_NE(client, INVALID_SOCKET);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 1), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const auto server_port = ntohs(addr.sin_port);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const auto client_port = ntohs(addr.sin_port);
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);

    auto peer = platform::loopback_peer_is_own_user(server_port, client_port);
    // Wine names no owning process (or no connection at all): never taken for ours.
    if (under_wine()) {
        EXPECT_FALSE(peer.ok());
    } else {
        EXPECT_TRUE(peer.ok()) << peer.error();
    }
    const auto elsewhere = static_cast<std::uint16_t>(client_port == 65535 ? 1 : client_port + 1);
    auto none = platform::loopback_peer_is_own_user(server_port, elsewhere);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "nothing answers on port " + std::to_string(server_port));
    closesocket(accepted);
    closesocket(client);
    closesocket(server);
}

}  // namespace
