#pragma once
// The wording of HTTP failures: libcurl's codes and the status test.

#include <cstdint>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace tl {

// libcurl's description of a failed transfer: the detail it wrote into the error buffer when
// there is one, else the code's generic text.
std::string curl_error_text(CURLcode code, const char* error_buffer);

// The status error's text: code, reason phrase and the URL answered, e.g.
// "404 Not Found for http://host/file.zip". The standard phrase is used for known codes, the
// server's own otherwise.
std::string http_status_text(long code, std::string_view server_phrase, std::string_view url);

// The status test: only a 2xx answer that carries a body (so not 204) is the file asked for.
bool is_success_status(long code);

// A body that did not have the size it must have (its announced length, or else the size the
// caller expects). The short one is libcurl's own text for a body cut before its length, so the
// same fault reads the same whichever of the two noticed it.
std::string body_too_short_text(std::uint64_t received, std::uint64_t size);
std::string body_too_long_text(std::uint64_t size);

}  // namespace tl
