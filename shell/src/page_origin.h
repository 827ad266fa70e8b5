#pragma once
// Which pages count as the shell's own: those served by its scheme, and in a development run the
// development server. The bridge and the capability check rely on this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view app_scheme = "tessaly";     // the embedded front end
inline constexpr std::string_view asset_scheme = "asset";     // files of the disk
inline constexpr std::string_view local_host = "localhost";

// "scheme://host[:port]" in lower case, the port only when the URI names one; nothing for a URI
// without a host (about:blank, data:, a malformed text).
std::optional<std::string> origin_of(std::string_view uri);

struct LocalOrigins {
    std::string app;                 // "tessaly://localhost"
    std::optional<std::string> dev;  // "http://localhost:1420" in a development run
};

LocalOrigins local_origins(std::optional<std::string_view> dev_url);
bool is_local_page(std::string_view page_uri, const LocalOrigins& origins);

// Whether the URI is a document of the development server (never in a shipped run).
bool is_dev_page(std::string_view page_uri, const LocalOrigins& origins);

// The user-script allow-list pattern of an origin: "scheme://host/*". WebKit's patterns take no
// port (one that names a port never matches), so the port is kept by the origin check
// (is_local_page) and the navigation policy, which hold the view to the origin itself.
std::string script_pattern(std::string_view origin);

// What a refusal line names of `uri`: its origin, or only its scheme when it has no host (a
// file, data or blob URL), so no path, query or media token reaches the log.
std::string refused_target(std::string_view uri);

// Whether a request to the shell's own schemes or its media server comes from the page: its Origin
// header names a local origin, or it has none and its Referer, when it has one, does. The
// caller's headers are nothing when absent. A request that names another origin is refused.
bool request_from_page(std::optional<std::string_view> origin_header, std::optional<std::string_view> referer,
                       const LocalOrigins& origins);

}  // namespace shell
