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

// The status test: only a 2xx answer that carries the whole file is the file asked for; not a
// 204 or 205 (no body), nor a 206, which answers a range request and no download sends one.
bool is_success_status(long code);

// A head whose Content-Length gives no one length: two differing values (a list counts as
// several), or one that is not a number. Follows "Erro HTTP: ", like the status text.
std::string length_conflict_text(std::uint64_t first, std::uint64_t second, std::string_view url);
std::string length_invalid_text(std::string_view url);

// A body shorter than its announced length: libcurl's own text for it, so the same fault reads
// the same whichever of the two noticed it.
std::string body_too_short_text(std::uint64_t received, std::uint64_t size);

// An update file that has not the size its list entry gives: `got` is the length the server
// announced or the whole body's, or, with `at_least`, what had arrived when the body passed it.
std::string listed_size_text(std::uint64_t got, std::uint64_t listed, bool at_least);

// A body without an announced length that went on past the bound its expected size sets.
std::string endless_body_text(std::uint64_t bound, std::uint64_t expected);

}  // namespace tl
