/*
 * Parses URLs with libcurl's URL API and matches them against the scope's {"url": pattern}
 * entries. parse_url gives the lower-case scheme and host, the port with the scheme's default
 * filled in, and the normalised path and URL. A scope pattern is parsed the same way, so both
 * sides compare in one form. check_url admits only http and https, then requires an allow match
 * and no deny match.
 */
#include "scope_url.h"

#include <memory>

#include <curl/curl.h>

#include "scope_glob.h"

namespace shell::scope {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The text curl allocates is copied out and freed with curl_free. Any failure, including a part
// the URL lacks, gives nothing.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

std::string shown_url(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // Printable ASCII stays as it is. Every other byte becomes %XX in upper-case hex, e.g. a
        // tab (0x09) becomes "%09".
        if (b >= 0x20 && b < 0x7F) {
            out += c;
            continue;
        }
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

platform::Result<UrlParts> parse_url(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return platform::err("invalid URL: " + shown_url(text) + " (out of memory)");
    std::string t(text);
    // Spaces and other bytes that need encoding are encoded, as a browser's fetch would do.
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, t.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
    if (rc != CURLUE_OK) return platform::err("invalid URL: " + shown_url(t) + " (" + curl_url_strerror(rc) + ")");
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(u.get(), CURLUPART_PATH);
    auto url = part(u.get(), CURLUPART_URL);
    if (!scheme || !host || !url) return platform::err("invalid URL: " + shown_url(t));
    return UrlParts{lower(*scheme), lower(*host), port.value_or(""), path && !path->empty() ? *path : "/", *url};
}

bool url_value_matches(const nlohmann::json& value, const UrlParts& url) {
    if (!value.is_object()) return false;
    auto it = value.find("url");
    if (it == value.end() || !it->is_string()) return false;
    auto pattern = parse_url(it->get<std::string>());
    if (!pattern) return false;
    // Scheme and port compare exactly. Only host and path take wildcards, matched in text mode,
    // where "*" also crosses "/".
    return pattern->scheme == url.scheme && pattern->port == url.port &&
           glob_match(pattern->host, url.host, GlobMode::text) && glob_match(pattern->path, url.path, GlobMode::text);
}

platform::Result<UrlParts> check_url(const CallScopes& scopes, std::string_view url) {
    auto refused = [&] { return platform::err("url not allowed on the configured scope: " + shown_url(url)); };
    auto parts = parse_url(url);
    if (!parts) return refused();
    if (parts->scheme != "http" && parts->scheme != "https") return refused();
    auto any = [&](const std::vector<nlohmann::json>& list) {
        for (const auto& v : list)
            if (url_value_matches(v, *parts)) return true;
        return false;
    };
    if (!any(scopes.allow) || any(scopes.deny)) return refused();
    return parts;
}

}  // namespace shell::scope
