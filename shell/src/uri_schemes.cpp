/*
 * Serves two custom URI schemes to the WebKit page: one from packaged assets and one from local
 * files with byte ranges. Each request is checked first by request_origin against the admitted
 * page origins and by from_local_host against the fixed local host. A refused request gets a
 * plain-text status body. respond builds every answer, and new_headers adds CORS headers that echo
 * only an admitted origin. register_uri_schemes installs both handlers, admits the schemes to the
 * media player and marks them CORS-enabled.
 */
#include "uri_schemes.h"

#include <cstring>
#include <system_error>

#include "asset_path.h"
#include "local_file_answer.h"
#include "content_types.h"
#include "page_origin.h"
#include "request_origin.h"

namespace shell {

namespace {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GInputStream* body, gint64 length,
             std::string_view content_type, SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, status, reason);
    std::string type(content_type);
    // The headers replace what set_content_type would give, so the type goes in both.
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    // A negative length means the size is unknown, so no Content-Length is written.
    if (length >= 0) soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Answers go to the page's own origin only: a local Origin is echoed, never "*", so a page or
// frame of another origin cannot read them even where the request itself got through.
SoupMessageHeaders* new_headers(const char* origin = nullptr) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (origin) {
        soup_message_headers_append(h, "Access-Control-Allow-Origin", origin);
        // Without these, page scripts could not read the range headers of a partial answer across
        // origins.
        soup_message_headers_append(h, "Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
    }
    // Vary: Origin goes on every answer, so a cache never serves one origin's headers to another.
    soup_message_headers_append(h, "Vary", "Origin");
    return h;
}

void respond_bytes(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* bytes,
                   std::string_view content_type, SoupMessageHeaders* headers) {
    GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
    respond(request, status, reason, body, static_cast<gint64>(g_bytes_get_size(bytes)), content_type, headers);
    g_object_unref(body);
    // The memory stream holds its own reference to bytes, so respond_bytes takes over the caller's
    // reference.
    g_bytes_unref(bytes);
}

void respond_status(WebKitURISchemeRequest* request, guint status, const char* reason, SoupMessageHeaders* headers) {
    // The reason phrase doubles as the plain-text body, so a 403 carries "Forbidden".
    respond_bytes(request, status, reason, g_bytes_new(reason, strlen(reason)), "text/plain", headers);
}

bool from_local_host(WebKitURISchemeRequest* request) {
    auto origin = origin_of(webkit_uri_scheme_request_get_uri(request));
    std::string want = std::string(webkit_uri_scheme_request_get_scheme(request)) + "://" + std::string(local_host);
    // Only the exact origin "<scheme>://" plus local_host passes; the same scheme with any other
    // host fails.
    return origin && *origin == want;
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto* sources = static_cast<const SchemeSources*>(data);
    auto who = request_origin(webkit_uri_scheme_request_get_http_headers(request), sources->origins);
    // A refused origin gets no CORS headers at all.
    if (!who.from_page) return respond_status(request, 403, "Forbidden", new_headers());
    const auto* assets = sources->context.assets;
    auto key = asset_key(webkit_uri_scheme_request_get_path(request));
    std::optional<std::vector<std::uint8_t>> file;
    if (assets && key && from_local_host(request)) file = assets->get(*key);
    if (!file) return respond_status(request, 404, "Not Found", new_headers(who.allow));
    // The vector moves to the heap and goes to GBytes with a deleter. The file's bytes are then
    // not copied again, and they live until the last reference to the GBytes drops.
    auto* copy = new std::vector<std::uint8_t>(std::move(*file));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               copy);
    respond_bytes(request, 200, "OK", bytes, content_type_for(*key), new_headers(who.allow));
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* sources = static_cast<const SchemeSources*>(data);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    auto who = request_origin(in, sources->origins);
    FileAnswer a = !who.from_page ? refused_origin() : FileAnswer{};
    if (who.from_page && from_local_host(request))
        a = answer_local_file(webkit_uri_scheme_request_get_path(request), header_value(in, "Range"), sources->files);
    SoupMessageHeaders* out = new_headers(who.allow);
    soup_message_headers_append(out, "Accept-Ranges", "bytes");
    if (a.content_range) soup_message_headers_append(out, "Content-Range", a.content_range->c_str());
    // An answer without a body is sent with its status text as the body.
    if (!a.body) return respond_status(request, a.status, a.reason, out);
    respond_bytes(request, a.status, a.reason, a.body, a.content_type, out);
}

}  // namespace

void register_uri_schemes(WebKitWebContext* web_context, const SchemeSources& sources) {
    // Both schemes share the one SchemeSources, passed with no destroy function, so it must
    // outlive the web context.
    auto* data = const_cast<SchemeSources*>(&sources);  // GLib's user data is untyped; only read
    webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), serve_app, data, nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(asset_scheme).c_str(), serve_file, data, nullptr);
    // WebKit's media player loads only a fixed list of schemes; the web processes read this
    // variable (inherited from us) to admit others. Set before any web process starts.
    std::string media_schemes = std::string(app_scheme) + "," + std::string(asset_scheme);
    // A value already set is kept, and the two schemes are added after it.
    if (const char* already = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"); already && *already)
        media_schemes = std::string(already) + "," + media_schemes;
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", media_schemes.c_str(), TRUE);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    for (auto scheme : {app_scheme, asset_scheme})
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
}

}  // namespace shell
