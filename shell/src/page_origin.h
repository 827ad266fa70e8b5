#pragma once
// Which pages count as the shell's own: those served by its scheme, and in a development run the
// development server. The bridge and the capability check rely on this.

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

}  // namespace shell
