// Who holds the other end of a loopback connection on Windows: the owning process's user, compared
// with ours.

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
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

// A socket listening on 127.0.0.1 at a port the system chooses, its address in `addr`; an
// invalid socket when any step fails.
SOCKET listen_on_loopback(sockaddr_in& addr) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

platform::TcpEndpoint endpoint_of(const sockaddr_in& a) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &a.sin_addr, 4);
    return platform::tcp_endpoint(bytes, ntohs(a.sin_port));
}

TEST(PortOwner, TheOtherEndOfOurOwnConnectionIsOursAndNoConnectionIsNoOnes) {
    Winsock winsock;
    ASSERT_TRUE(winsock.ok);
    sockaddr_in server{};
    SOCKET listener = listen_on_loopback(server);
    ASSERT_NE(listener, INVALID_SOCKET);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    SOCKET accepted = accept(listener, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    sockaddr_in peer{};
    int len = sizeof peer;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&peer), &len), 0);

    auto own = platform::peer_is_own_user(endpoint_of(peer), endpoint_of(server));
    const auto port = std::to_string(ntohs(peer.sin_port));
    // Wine's socket table names no owning process (pid 0), which must count as someone else's.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine) {
        ASSERT_FALSE(own.ok());
        EXPECT_EQ(own.error(), "the connection from port " + port + " belongs to another user (process 0)");
    } else {
        EXPECT_TRUE(own.ok()) << own.error();
    }
    // The server's own end, and a port from which nothing connects.
    auto server_end = platform::peer_is_own_user(endpoint_of(server), endpoint_of(peer));
    EXPECT_EQ(server_end.ok(), own.ok());
    sockaddr_in nowhere = peer;
    nowhere.sin_port = htons(1);
    auto none = platform::peer_is_own_user(endpoint_of(nowhere), endpoint_of(server));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no socket of this machine connects from port 1");
    closesocket(accepted);
    closesocket(client);
    closesocket(listener);
}

}  // namespace
