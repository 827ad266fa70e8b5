#include "uri_schemes.h"

#include <cstring>
#include <system_error>

#include "asset_path.h"
#include "byte_range.h"
#include "content_types.h"
#include "page_origin.h"

namespace shell {

namespace {

// A bounded range is read into memory; a longer one is answered shorter, as HTTP allows, so a
// stream never has to stop before its end.
constexpr std::uint64_t max_bounded_range = 16u * 1024u * 1024u;

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GInputStream* body, gint64 length,
             std::string_view content_type, SoupMessageHeaders* headers) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
    webkit_uri_scheme_response_set_status(response, status, reason);
    std::string type(content_type);
    // The headers replace what set_content_type would give, so the type goes in both.
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    if (length >= 0) soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

SoupMessageHeaders* new_headers() {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Media and fetch calls from the page's own origin, or from the development server.
    soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(h, "Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
    return h;
}

void respond_bytes(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* bytes,
                   std::string_view content_type, SoupMessageHeaders* headers) {
    GInputStream* body = g_memory_input_stream_new_from_bytes(bytes);
    respond(request, status, reason, body, static_cast<gint64>(g_bytes_get_size(bytes)), content_type, headers);
    g_object_unref(body);
    g_bytes_unref(bytes);
}

void respond_status(WebKitURISchemeRequest* request, guint status, const char* reason,
                    SoupMessageHeaders* headers = nullptr) {
    respond_bytes(request, status, reason, g_bytes_new(reason, strlen(reason)), "text/plain",
                  headers ? headers : new_headers());
}

bool from_local_host(WebKitURISchemeRequest* request) {
    auto origin = origin_of(webkit_uri_scheme_request_get_uri(request));
    std::string want = std::string(webkit_uri_scheme_request_get_scheme(request)) + "://" + std::string(local_host);
    return origin && *origin == want;
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const Context*>(data)->assets;
    auto key = asset_key(webkit_uri_scheme_request_get_path(request));
    std::optional<std::vector<std::uint8_t>> file;
    if (assets && key && from_local_host(request)) file = assets->get(*key);
    if (!file) return respond_status(request, 404, "Not Found");
    auto* copy = new std::vector<std::uint8_t>(std::move(*file));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               copy);
    respond_bytes(request, 200, "OK", bytes, content_type_for(*key), new_headers());
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* ctx = static_cast<const Context*>(data);
    auto path = local_file_path(webkit_uri_scheme_request_get_path(request));
    if (!path || !from_local_host(request)) return respond_status(request, 404, "Not Found");
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(*path, ec);
    if (ec || !ctx->asset_protocol || !in_scope(real, ctx->asset_protocol_scope))
        return respond_status(request, 403, "Forbidden");
    if (!std::filesystem::is_regular_file(real, ec)) return respond_status(request, 404, "Not Found");
    std::uint64_t size = std::filesystem::file_size(real, ec);
    if (ec) return respond_status(request, 404, "Not Found");

    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_header = in ? soup_message_headers_get_one(in, "Range") : nullptr;
    auto range = parse_range(range_header ? std::optional<std::string_view>(range_header) : std::nullopt, size);
    auto type = content_type_for(real.native());

    SoupMessageHeaders* out = new_headers();
    soup_message_headers_append(out, "Accept-Ranges", "bytes");
    if (std::holds_alternative<Unsatisfiable>(range)) {
        soup_message_headers_append(out, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
        return respond_status(request, 416, "Range Not Satisfiable", out);
    }

    GFile* file = g_file_new_for_path(real.c_str());
    GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
    g_object_unref(file);
    if (!stream) {
        return respond_status(request, 403, "Forbidden", out);
    }
    if (auto* r = std::get_if<ByteRange>(&range)) {
        if (r->last + 1 < size && r->length() > max_bounded_range) r->last = r->first + max_bounded_range - 1;
        soup_message_headers_append(
            out, "Content-Range",
            ("bytes " + std::to_string(r->first) + "-" + std::to_string(r->last) + "/" + std::to_string(size)).c_str());
        if (!g_seekable_seek(G_SEEKABLE(stream), static_cast<goffset>(r->first), G_SEEK_SET, nullptr, nullptr)) {
            g_object_unref(stream);
            return respond_status(request, 403, "Forbidden", out);
        }
        if (r->last + 1 < size) {
            // Only the bounded part: read it into memory so the body ends where the range does.
            GBytes* part = g_input_stream_read_bytes(G_INPUT_STREAM(stream), r->length(), nullptr, nullptr);
            g_object_unref(stream);
            if (!part || g_bytes_get_size(part) != r->length()) {
                if (part) g_bytes_unref(part);
                return respond_status(request, 403, "Forbidden", out);
            }
            return respond_bytes(request, 206, "Partial Content", part, type, out);
        }
        respond(request, 206, "Partial Content", G_INPUT_STREAM(stream), static_cast<gint64>(r->length()), type, out);
    } else {
        respond(request, 200, "OK", G_INPUT_STREAM(stream), static_cast<gint64>(size), type, out);
    }
    g_object_unref(stream);
}

}  // namespace

void register_uri_schemes(WebKitWebContext* web_context, const Context& context) {
    auto* ctx = const_cast<Context*>(&context);  // GLib's user data is untyped; only read
    webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), serve_app, ctx, nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(asset_scheme).c_str(), serve_file, ctx, nullptr);
    // WebKit's media player loads only a fixed list of schemes; the web processes read this
    // variable (inherited from us) to admit others. Set before any web process starts.
    std::string media_schemes = std::string(app_scheme) + "," + std::string(asset_scheme);
    if (const char* already = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"); already && *already)
        media_schemes = std::string(already) + "," + media_schemes;
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", media_schemes.c_str(), TRUE);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    for (auto scheme : {app_scheme, asset_scheme})
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(scheme).c_str());
}

}  // namespace shell
