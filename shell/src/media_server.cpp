#include "media_server.h"

#include <cstring>

#include "bridge_script.h"
#include "local_file_answer.h"
#include "request_origin.h"

namespace shell {

MediaServer::MediaServer(const LocalFileAccess& files, const LocalOrigins& origins)
    : m_files(files), m_origins(origins), m_token(new_bridge_key()) {}

MediaServer::~MediaServer() {
    if (m_server) g_object_unref(m_server);
}

Result<void> MediaServer::start() {
    m_server = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return err("media server: " + text);
    }
    GSList* uris = soup_server_get_uris(m_server);
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port <= 0) return err("media server: no port");
    m_host = "127.0.0.1:" + std::to_string(port);
    soup_server_add_handler(m_server, nullptr, &MediaServer::handle, this, nullptr);
    return {};
}

std::string MediaServer::base_url() const { return "http://" + m_host + "/" + m_token + "/"; }

void MediaServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self_ptr) {
    auto* self = static_cast<MediaServer*>(self_ptr);
    const char* method = soup_server_message_get_method(msg);
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        soup_server_message_set_status(msg, 405, nullptr);
        return;
    }
    SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    const char* host = soup_message_headers_get_one(in, "Host");
    std::string prefix = "/" + self->m_token + "/";
    std::string_view p(path ? path : "");
    // A page of another site could reach a loopback port by name (DNS rebinding); it cannot make
    // its Host header say our address, nor guess the token.
    if (!host || self->m_host != host || !p.starts_with(prefix)) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    auto who = request_origin(in, self->m_origins);
    auto a = who.from_page ? answer_local_file(p.substr(prefix.size() - 1), header_value(in, "Range"), self->m_files)
                           : refused_origin();
    soup_message_headers_append(out, "Accept-Ranges", "bytes");
    soup_message_headers_append(out, "Vary", "Origin");
    // The page's own origin only, never "*": no other page can read what it plays.
    if (who.allow) soup_message_headers_append(out, "Access-Control-Allow-Origin", who.allow);
    if (a.content_range) soup_message_headers_append(out, "Content-Range", a.content_range->c_str());
    soup_server_message_set_status(msg, a.status, nullptr);
    if (!a.body) return;
    soup_message_headers_set_content_type(out, a.content_type.c_str(), nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), a.body);
    g_bytes_unref(a.body);
}

}  // namespace shell
