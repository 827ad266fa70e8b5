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
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine) {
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

}  // namespace
