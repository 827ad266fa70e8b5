#include "dev_relay.h"

#include "socket_peer.h"

namespace shell {

namespace {

// The server's address, literally: a name such as "localhost" may resolve to ::1, where another
// user can listen while the server listens on 127.0.0.1.
constexpr const char* loopback = "127.0.0.1";

std::uint16_t port_of(GSocketAddress* address) {
    return G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address)) : 0;
}

void close_and_drop(GSocketConnection* connection) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace

struct DevRelay::Pending {
    DevRelay* relay;
    GSocketConnection* inbound;
};

DevRelay::DevRelay(Refusal on_refusal) : m_refusal(std::move(on_refusal)) {}

DevRelay::~DevRelay() {
    if (m_service) {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
    }
    if (m_client) g_object_unref(m_client);
}

platform::Result<std::string> DevRelay::start(const std::string& server_url) {
    GUri* uri = g_uri_parse(server_url.c_str(), G_URI_FLAGS_NONE, nullptr);
    bool literal = uri && g_ascii_strcasecmp(g_uri_get_scheme(uri), "http") == 0 &&
                   g_strcmp0(g_uri_get_host(uri), loopback) == 0 && g_uri_get_port(uri) > 0 &&
                   !g_uri_get_userinfo(uri) && !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
    std::string path = literal ? g_uri_get_path(uri) : "";
    if (literal) m_server_port = static_cast<std::uint16_t>(g_uri_get_port(uri));
    if (uri) g_uri_unref(uri);
    if (!literal) return platform::err(std::string("the development address must be http://") + loopback + ":<port>/");

    m_service = g_socket_service_new();
    GInetAddress* address = g_inet_address_new_from_string(loopback);
    GSocketAddress* any_port = g_inet_socket_address_new(address, 0);
    g_object_unref(address);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), any_port, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(any_port);
    if (!ok) {
        std::string text = std::string("cannot listen on ") + loopback + ": " + error->message;
        g_error_free(error);
        return platform::err(text);
    }
    std::uint16_t port = port_of(bound);
    g_object_unref(bound);
    m_client = g_socket_client_new();
    // The relay goes straight to the server; a proxy of the environment would be the peer.
    g_socket_client_set_enable_proxy(m_client, FALSE);
    g_signal_connect(m_service, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(m_service);
    return "http://" + std::string(loopback) + ":" + std::to_string(port) + path;
}

gboolean DevRelay::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* relay = static_cast<DevRelay*>(self);
    auto* pending = new Pending{relay, G_SOCKET_CONNECTION(g_object_ref(connection))};
    GInetAddress* address = g_inet_address_new_from_string(loopback);
    GSocketAddress* server = g_inet_socket_address_new(address, relay->m_server_port);
    g_object_unref(address);
    g_socket_client_connect_async(relay->m_client, G_SOCKET_CONNECTABLE(server), nullptr, on_connected, pending);
    g_object_unref(server);
    return TRUE;
}

void DevRelay::on_connected(GObject* client, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    DevRelay* relay = pending->relay;
    GSocketConnection* inbound = pending->inbound;
    delete pending;
    GSocketConnection* outbound = g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, nullptr);
    // A server that is down: the page's load fails as it would without the relay.
    if (!outbound) return close_and_drop(inbound);
    // Asked once the connection stands, so the answer names the one socket that takes its
    // bytes: a server of another user that took the port for a moment cannot pass for ours.
    if (auto owner = connection_peer_is_own_user(outbound); !owner) {
        relay->m_refusal(owner.error());
        close_and_drop(outbound);
        return close_and_drop(inbound);
    }
    // Either side's end ends both, as a direct connection would.
    g_io_stream_splice_async(G_IO_STREAM(inbound), G_IO_STREAM(outbound),
                             static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                                               G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                             G_PRIORITY_DEFAULT, nullptr, +[](GObject*, GAsyncResult* done, gpointer) {
                                 g_io_stream_splice_finish(done, nullptr);
                             }, nullptr);
    g_object_unref(inbound);
    g_object_unref(outbound);
}

}  // namespace shell
