#pragma once
// The HTTP scope: which URLs the page's fetch may reach.

#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/service.h"

namespace shell::scope {

// A URL taken apart by libcurl's parser, so the scope sees the host that a request would really
// reach (user info, dot segments and default ports handled the way the transfer handles them).
struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; an IPv6 address in brackets
    std::string port;    // always present: the scheme's default when the URL names none
    std::string path;    // dot segments removed; "/" when empty
    std::string url;     // the whole URL in the normalised form that is sent
};

// `text` as an error text names a URL: every byte outside printable ASCII percent-encoded, as a
// request would send it. A page's URL is UTF-8, but a server's Location may hold any byte, and
// a control character in an error would reach the page's console as it stands.
std::string shown_url(std::string_view text);

// Errors name the URL as shown_url gives it.
platform::Result<UrlParts> parse_url(std::string_view text);

// Whether one scope value ({"url": pattern}) admits the URL: same scheme and port, host and path
// matching the pattern's as wildcards. Query and fragment are not part of the match.
bool url_value_matches(const nlohmann::json& value, const UrlParts& url);

// Checks a URL against the scope (allow entry matching, no deny entry matching), and that it is
// http or https. On success the URL parts to send; otherwise the scope error naming the URL
// (shown_url).
platform::Result<UrlParts> check_url(const CallScopes& scopes, std::string_view url);

}  // namespace shell::scope
