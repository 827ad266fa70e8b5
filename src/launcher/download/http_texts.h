#pragma once
// The wording of HTTP failures: libcurl's codes and the status test.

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

}  // namespace tl
