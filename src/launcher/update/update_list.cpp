// Fetching the update list: one GET with the HTTP client's defaults, the whole body in memory,
// decoded in the character set that the response names, then the strict reading.

#include "launcher/update/update_list.h"

#include <curl/curl.h>

#include <exception>
#include <memory>

#include "launcher/process/exception_text.h"
#include "launcher/download/http_texts.h"
#include "launcher/text/text_encoding.h"
#include "platform/process.h"

namespace tl {
namespace {

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool too_large = false;
    std::exception_ptr caught;  // unwinding through libcurl is not an option
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->too_large = true;
        return 0;  // ends the transfer with a write error
    }
    try {
        body->bytes.append(data, n);
    } catch (...) {
        body->caught = std::current_exception();
        return 0;
    }
    return n;
}

platform::Result<std::vector<UpdateEntry>> fetch(const std::string& url, const UpdateListLimits& limits) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) platform::fatal("the HTTP client could not be created");
    CURL* h = curl.get();
    char detail[CURL_ERROR_SIZE] = {};
    Body body;
    body.limit = limits.max_body_bytes;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The list's URL comes from the page; only web addresses may be fetched or redirected to.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // libcurl sends Accept "*/*" and no User-Agent unless told otherwise; this adds the codings
    // and decodes them.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br, deflate");
    // The overall limit bounds connecting too; libcurl's own connect limit is raised to match it.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_time.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.total_time.count()));
    // Through a proxy, its answer to CONNECT is no part of the list's response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

    CURLcode rc = curl_easy_perform(h);
    if (body.caught) std::rethrow_exception(body.caught);
    if (body.too_large)
        return platform::err("update list larger than " + std::to_string(limits.max_body_bytes) + " bytes: " + url);
    if (rc != CURLE_OK) return platform::err(curl_error_text(rc, detail));

    // Any status is read: a list sent with 404 is still a list, an error page fails as JSON.
    std::string label = "utf-8";
    curl_header* content_type = nullptr;
    if (curl_easy_header(h, "Content-Type", 0, CURLH_HEADER, -1, &content_type) == CURLHE_OK)
        label = charset_of_content_type(content_type->value).value_or(label);
    return parse_update_list(decode_body(body.bytes, label));
}

}  // namespace

platform::Result<std::vector<UpdateEntry>> fetch_update_list(const std::string& url, const UpdateListLimits& limits) {
    try {
        return fetch(url, limits);
    } catch (...) {
        return platform::err(exception_text(std::current_exception()));
    }
}

}  // namespace tl
