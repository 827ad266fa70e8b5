#pragma once
// One HTTP exchange for the page's fetch, with libcurl: redirects followed by hand so that every
// hop is checked against the scope before anything is sent to it, the body held in memory up to
// a limit, and the whole exchange bounded in time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scope_url.h"
#include "platform/result.h"
#include "shell/service.h"

namespace shell::services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    scope::UrlParts url;
    HeaderList headers;
    std::vector<std::uint8_t> body;
    CallScopes scopes;  // checked again at every redirect
    std::chrono::milliseconds timeout{600'000};
    std::uint64_t max_body_bytes = 256ull << 20;
    int max_redirects = 10;
};

struct HttpResponse {
    long status = 0;
    std::string status_text;
    std::string url;  // after redirects
    HeaderList headers;
    std::vector<std::uint8_t> body;
};

// Performs the exchange. `cancel` may be raised from another thread at any time; the exchange then
// ends with "request cancelled". Errors name the URL that failed.
platform::Result<HttpResponse> perform(const HttpRequest& request, const std::atomic<bool>& cancel);

// Whether a method, header name or header value may be sent as given (RFC 9110 tokens; no CR,
// LF or NUL in a value, so a page can never add a header or a request of its own).
bool valid_method(std::string_view method);
bool valid_header_name(std::string_view name);
bool valid_header_value(std::string_view value);

}  // namespace shell::services
