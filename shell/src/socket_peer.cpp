/*
 * Decides whether the far end of a GIO TCP connection belongs to this process's user. It turns
 * both inet socket addresses into platform endpoints and leaves the check to the platform layer.
 */
#include "socket_peer.h"

#include <span>

#include "platform/port_owner.h"

namespace shell {

namespace {

platform::TcpEndpoint endpoint_of(GSocketAddress* a) {
    auto* inet = G_INET_SOCKET_ADDRESS(a);
    GInetAddress* address = g_inet_socket_address_get_address(inet);
    // The raw address bytes (4 for IPv4, 16 for IPv6) and the port.
    return platform::tcp_endpoint(std::span(g_inet_address_to_bytes(address), g_inet_address_get_native_size(address)),
                                  g_inet_socket_address_get_port(inet));
}

}  // namespace

platform::Result<void> peer_is_own_user(GSocketAddress* local, GSocketAddress* remote) {
    if (!local || !remote || !G_IS_INET_SOCKET_ADDRESS(local) || !G_IS_INET_SOCKET_ADDRESS(remote))
        return platform::err("the connection's addresses are unknown");
    return platform::peer_is_own_user(endpoint_of(remote), endpoint_of(local));
}

platform::Result<void> connection_peer_is_own_user(GSocketConnection* connection) {
    GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    auto owner = peer_is_own_user(local, remote);
    // Both addresses are new references from GIO and are released after the check.
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    return owner;
}

}  // namespace shell
