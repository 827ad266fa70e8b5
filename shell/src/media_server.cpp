#include "media_server.h"

#include <algorithm>
#include <cstring>

#include "bridge_script.h"
#include "local_file_answer.h"
#include "request_origin.h"
#include "socket_peer.h"

namespace shell {

namespace {

// The page's media element sends only GET and HEAD, never a body.
bool has_body(SoupMessageHeaders* in) {
    switch (soup_message_headers_get_encoding(in)) {
    case SOUP_ENCODING_NONE: return false;
    case SOUP_ENCODING_CONTENT_LENGTH: return soup_message_headers_get_content_length(in) != 0;
    default: return true;
    }
}

bool closed(GSocketConnection* c) { return g_socket_is_closed(g_socket_connection_get_socket(c)); }

bool same_peer(GSocketAddress* a, GSocketAddress* b) {
    if (!G_IS_INET_SOCKET_ADDRESS(a) || !G_IS_INET_SOCKET_ADDRESS(b)) return false;
    auto* x = G_INET_SOCKET_ADDRESS(a);
    auto* y = G_INET_SOCKET_ADDRESS(b);
    return g_inet_socket_address_get_port(x) == g_inet_socket_address_get_port(y) &&
           g_inet_address_equal(g_inet_socket_address_get_address(x), g_inet_socket_address_get_address(y));
}

}  // namespace

MediaServer::MediaServer(const LocalFileAccess& files, const LocalOrigins& origins, MediaServerLimits limits)
    : m_files(files), m_origins(origins), m_limits(limits), m_token(new_bridge_key()) {}

MediaServer::~MediaServer() {
    if (m_service) {
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        g_object_unref(m_service);
    }
    if (m_server) g_object_unref(m_server);
    for (auto& c : m_open) {
        end_head_deadline(*c);
        g_io_stream_close(G_IO_STREAM(c->stream), nullptr, nullptr);
        g_object_unref(c->stream);
        g_object_unref(c->remote);
    }
}

platform::Result<void> MediaServer::start() {
    m_server = soup_server_new(nullptr, nullptr);
    m_service = g_socket_service_new();
    // A flood of connections must not fill the queue before the loop's next turn accepts them.
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(m_service), 256);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* wanted = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(m_service), wanted, G_SOCKET_TYPE_STREAM,
                                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(wanted);
    g_object_unref(loopback);
    if (!listening) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return platform::err("media server: " + text);
    }
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    if (port <= 0) return platform::err("media server: no port");
    m_host = "127.0.0.1:" + std::to_string(port);
    g_signal_connect(m_server, "request-started", G_CALLBACK(&MediaServer::on_request_started), this);
    soup_server_add_handler(m_server, nullptr, &MediaServer::handle, this, nullptr);
    g_signal_connect(m_service, "incoming", G_CALLBACK(&MediaServer::on_incoming), this);
    g_socket_service_start(m_service);
    return {};
}

std::string MediaServer::base_url() const { return "http://" + m_host + "/" + m_token + "/"; }

gboolean MediaServer::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self_ptr) {
    auto* self = static_cast<MediaServer*>(self_ptr);
    std::erase_if(self->m_open, [](const std::unique_ptr<Connection>& c) {
        if (!closed(c->stream)) return false;
        end_head_deadline(*c);
        g_object_unref(c->stream);
        g_object_unref(c->remote);
        return true;
    });
    GIOStream* stream = G_IO_STREAM(connection);
    GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    // Another user's process gets nothing, not even a place among the connections; judged
    // before any room is made, so it never costs the page one.
    if (!peer_is_own_user(local, remote) || !self->make_room()) {
        if (local) g_object_unref(local);
        if (remote) g_object_unref(remote);
        g_io_stream_close(stream, nullptr, nullptr);
        return TRUE;
    }
    // A read or write that waits this long fails, and libsoup then closes the connection: idle
    // between requests, or a reader that stopped reading. Set before libsoup's first wait, which
    // starts within soup_server_accept_iostream.
    g_socket_set_timeout(g_socket_connection_get_socket(connection), self->m_limits.idle_seconds);
    // Counted first: libsoup may read and judge a request's head before accept_iostream returns.
    auto c = std::make_unique<Connection>();
    c->stream = G_SOCKET_CONNECTION(g_object_ref(connection));
    c->remote = G_SOCKET_ADDRESS(g_object_ref(remote));
    // The per-read timeout alone lets a head that sends a byte now and then hold its place for
    // ever; the deadline runs from here however much arrives.
    c->head_deadline = g_timeout_source_new_seconds(self->m_limits.head_seconds);
    g_source_set_callback(c->head_deadline, &MediaServer::on_head_deadline, c.get(), nullptr);
    g_source_attach(c->head_deadline, g_main_context_get_thread_default());
    g_source_unref(c->head_deadline);  // the context holds it until it fires or is destroyed
    self->m_open.push_back(std::move(c));
    bool accepted = soup_server_accept_iostream(self->m_server, stream, local, remote, nullptr);
    g_object_unref(local);
    g_object_unref(remote);
    // Closed, it leaves the count at the next connection.
    if (!accepted) g_io_stream_close(stream, nullptr, nullptr);
    return TRUE;
}

bool MediaServer::make_room() {
    std::size_t live = std::count_if(m_open.begin(), m_open.end(), [](const auto& c) { return !c->dropped; });
    if (live < m_limits.max_connections) return true;
    // The oldest head has had the longest; the page's own heads arrive at once, so a flood of
    // slow ones makes room for them rather than keeping them out. (A dropped one has no deadline.)
    auto in_head = std::find_if(m_open.begin(), m_open.end(), [](const auto& c) { return c->head_deadline != nullptr; });
    if (in_head == m_open.end()) return false;
    drop(**in_head);
    return true;
}

gboolean MediaServer::on_head_deadline(gpointer connection) {
    auto& c = *static_cast<Connection*>(connection);
    c.head_deadline = nullptr;  // removed by the context on return
    drop(c);
    return G_SOURCE_REMOVE;
}

void MediaServer::end_head_deadline(Connection& c) {
    if (c.head_deadline) g_source_destroy(c.head_deadline);
    c.head_deadline = nullptr;
}

// Shut down rather than closed under libsoup: its pending read ends at once and libsoup closes
// the connection itself, while the descriptor stays libsoup's until then.
void MediaServer::drop(Connection& c) {
    end_head_deadline(c);
    c.dropped = true;
    (void)g_socket_shutdown(g_socket_connection_get_socket(c.stream), TRUE, TRUE, nullptr);
}

MediaServer::Connection* MediaServer::connection_of(SoupServerMessage* msg) {
    GSocketAddress* peer = soup_server_message_get_remote_address(msg);
    for (auto& c : m_open)
        if (!closed(c->stream) && same_peer(c->remote, peer)) return c.get();
    return nullptr;
}

void MediaServer::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
    // Connected after libsoup's own handler, so the path is already decoded when it runs.
    g_signal_connect(msg, "got-headers", G_CALLBACK(&MediaServer::on_got_headers), self);
}

void MediaServer::on_got_headers(SoupServerMessage* msg, gpointer self_ptr) {
    auto* self = static_cast<MediaServer*>(self_ptr);
    if (Connection* c = self->connection_of(msg)) end_head_deadline(*c);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    unsigned status = soup_server_message_get_status(msg);  // libsoup's own refusal of the head
    if (status == 0) status = has_body(in) ? 400 : self->refusal(msg);
    if (status == 0) return;
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
    // libsoup reads (and keeps) a request's whole body before it answers, even a refused one's.
    if (!has_body(in)) return;
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    self->drop_connection(msg);
}

// The socket is closed under libsoup, so its next read, the body's first, fails at once and
// libsoup ends the request as a failed one. The refusal goes first, for a client that reads.
void MediaServer::drop_connection(SoupServerMessage* msg) {
    static constexpr char answer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    Connection* c = connection_of(msg);
    if (!c) return;
    GSocket* socket = g_socket_connection_get_socket(c->stream);
    (void)g_socket_send_with_blocking(socket, answer, sizeof answer - 1, FALSE, nullptr, nullptr);
    g_socket_close(socket, nullptr);
}

unsigned MediaServer::refusal(SoupServerMessage* msg) const {
    const char* method = soup_server_message_get_method(msg);
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return 405;
    const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    const char* path = g_uri_get_path(soup_server_message_get_uri(msg));
    // A page of another site could reach a loopback port by name (DNS rebinding); it cannot make
    // its Host header say our address, nor guess the token.
    if (!host || m_host != host || !std::string_view(path ? path : "").starts_with("/" + m_token + "/")) return 404;
    return 0;
}

void MediaServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self_ptr) {
    auto* self = static_cast<MediaServer*>(self_ptr);
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    // The method, the Host and the token were checked on the head (on_got_headers).
    std::string prefix = "/" + self->m_token + "/";
    std::string_view p(path ? path : "");
    if (!p.starts_with(prefix)) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    auto who = request_origin(in, self->m_origins);
    auto a = who.from_page ? answer_local_file(p.substr(prefix.size() - 1), header_value(in, "Range"), self->m_files)
                           : refused_origin();
    // libsoup keeps a connection open for more requests only when its own listener accepted it,
    // so every answer ends its connection; the client is told so.
    soup_message_headers_replace(out, "Connection", "close");
    soup_message_headers_append(out, "Accept-Ranges", "bytes");
    soup_message_headers_append(out, "Vary", "Origin");
    // The page's own origin only, never "*": no other page can read what it plays.
    if (who.allow) soup_message_headers_append(out, "Access-Control-Allow-Origin", who.allow);
    if (a.content_range) soup_message_headers_append(out, "Content-Range", a.content_range->c_str());
    // libsoup cuts a 200 into the parts of the request's Range itself, copying every part of a
    // header that names the same bytes a thousand times; the answer here is already the one meant.
    if (a.status != 206) soup_message_headers_remove(in, "Range");
    soup_server_message_set_status(msg, a.status, nullptr);
    if (!a.body) return;
    soup_message_headers_set_content_type(out, a.content_type.c_str(), nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), a.body);
    g_bytes_unref(a.body);
}

}  // namespace shell
