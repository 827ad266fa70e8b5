/*
 * Turns transfer failures into the texts the downloader reports: libcurl's error, an HTTP status
 * with its reason phrase and URL, and mismatches of announced, listed or expected sizes. Each
 * function only formats its arguments and keeps no state. The phrase table is read only by
 * http_status_text.
 */
#include "launcher/download/http_texts.h"

#include <array>
#include <utility>

namespace tl {

// A non-empty buffer wins over the code's generic text. A null or empty buffer falls back to
// curl_easy_strerror.
std::string curl_error_text(CURLcode code, const char* error_buffer) {
    if (error_buffer != nullptr && error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
}

namespace {
// Standard reason phrases by code. Codes absent here (200, 201, 202, 203, 207 and so on) keep
// whatever phrase the server sent.
constexpr std::array<std::pair<long, std::string_view>, 55> standard_phrases{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};
}  // namespace

std::string http_status_text(long code, std::string_view server_phrase, std::string_view url) {
    std::string_view phrase = server_phrase;
    // Every entry is scanned, and a table phrase replaces the server's. E.g. 404 with server
    // phrase "Nope" gives "404 Not Found for u"; 200 with "OK" gives "200 OK for u"; 200 with an
    // empty phrase gives "200 for u".
    for (const auto& [c, p] : standard_phrases)
        if (c == code) phrase = p;
    std::string out = std::to_string(code);
    if (!phrase.empty()) {
        out += ' ';
        out += phrase;
    }
    out += " for ";
    out += url;
    return out;
}

// A range check plus three exclusions: 200, 203 and 207 pass, while 199, 204, 205, 206 and 300
// fail.
bool is_success_status(long code) { return code >= 200 && code <= 299 && code != 204 && code != 205 && code != 206; }

std::string length_conflict_text(std::uint64_t first, std::uint64_t second, std::string_view url) {
    return "differing Content-Length values " + std::to_string(first) + " and " + std::to_string(second) + " for " +
           std::string(url);
}

std::string length_invalid_text(std::string_view url) { return "invalid Content-Length for " + std::string(url); }

std::string body_too_short_text(std::uint64_t received, std::uint64_t size) {
    // E.g. received 700 of size 1000 gives "transfer closed with 300 bytes remaining to read".
    return "transfer closed with " + std::to_string(size - received) + " bytes remaining to read";
}

std::string listed_size_text(std::uint64_t got, std::uint64_t listed, bool at_least) {
    // E.g. got 500, listed 800 and at_least true give "the file has at least 500 bytes, the update
    // list gives 800".
    return std::string("the file has ") + (at_least ? "at least " : "") + std::to_string(got) +
           " bytes, the update list gives " + std::to_string(listed);
}

std::string endless_body_text(std::uint64_t bound, std::uint64_t expected) {
    return "the body passed " + std::to_string(bound) + " bytes without ending: twice its expected size of " +
           std::to_string(expected) + " bytes plus 64 MiB";
}

}  // namespace tl
