/*
 * Performs one page fetch with libcurl, using a fresh easy handle for each hop. perform loops over
 * hops, checks every redirect target against the scope and hands each hop what is left of one
 * overall deadline. one_hop configures the handle and routes the body, header and progress
 * callbacks through a Transfer, which carries the size limit, the cancel flag and the response
 * being built. It reports the Location of a 3xx back to perform. The method and header checks
 * share one token test.
 */
#include "services/http_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace shell::services {

namespace {

// These let unique_ptr free the handle and the header list on every early return of one_hop.
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Letters, digits and the listed punctuation pass. Space, colon, quotes, control bytes and any
// byte above 0x7F are refused.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty method or header name fails here.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_token_char(c)) return false;
    return true;
}

// Per-hop state shared by the three callbacks through their user pointer. It lives on one_hop's
// stack, so it is only valid during curl_easy_perform.
struct Transfer {
    const std::atomic<bool>* cancel = nullptr;
    std::uint64_t max_body = 0;
    bool too_large = false;
    HttpResponse* response = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    auto& body = t->response->body;
    // A total exactly equal to max_body is still accepted. With a limit of 100 bytes, 90 held and
    // a 20-byte chunk, too_large is set and nothing is added.
    if (body.size() + n > t->max_body) {
        t->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    body.insert(body.end(), data, data + n);
    return n;
}

// Called for every head line, including the status line and the blank line that ends the head. The
// blank line has no colon and is skipped.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response head (after a 100 Continue, say): keep only the last one's headers.
        t->response->headers.clear();
        // "HTTP/1.1 404 Not Found" gives "Not Found". "HTTP/2 200" has a single space, so the
        // status text is empty.
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        t->response->status_text = second == std::string_view::npos ? "" : std::string(line.substr(second + 1));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // The name is kept exactly as sent. Only the value is trimmed, so "X-A:  b \t" becomes
        // ("X-A", "b").
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

// A non-zero return aborts curl_easy_perform. This is how a cancel raised on another thread stops
// a transfer that is already running.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancel->load() ? 1 : 0;
}

// The one place where libcurl's codes become our texts.
std::string curl_error_text(CURLcode code, const char* detail, const std::string& url) {
    // The error buffer is preferred because it is more specific. If it is empty, the generic text
    // for the code is used.
    std::string why = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
    return "error sending request for url (" + url + "): " + why;
}

void global_init_once() {
    static std::once_flag once;
    // Concurrent first fetches on different workers run the global setup exactly once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One hop: no redirect is followed here.
platform::Result<HttpResponse> one_hop(const HttpRequest& req, const std::string& method, bool send_body,
                             std::chrono::milliseconds budget, const std::atomic<bool>& cancel,
                             std::string* redirect_to) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return platform::err("error sending request for url (" + req.url.url + "): out of memory");
    CURL* c = easy.get();
    HttpResponse response;
    response.url = req.url.url;
    // detail starts zeroed, so a failure that writes nothing reads as having no detail.
    Transfer t{&cancel, req.max_body_bytes, false, &response};
    char detail[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : req.headers) {
        // libcurl sends "Name;" as a header with an empty value, while "Name:" would remove that
        // header instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return platform::err("error sending request for url (" + req.url.url + "): out of memory");
        (void)headers.release();
        headers.reset(grown);
    }

    curl_easy_setopt(c, CURLOPT_URL, req.url.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are returned to perform so that each target is checked against the scope first.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which matters on worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15'000L);
    // At least 1 ms, because 0 would mean no timeout at all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, budget.count())));
    // A server that sends nothing for 30 s has stalled, whatever the overall limit says.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    // An empty text accepts every encoding libcurl can decode. The body is stored decoded, so
    // max_body_bytes counts decoded bytes.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Without this the progress callback never runs, and a cancel would only be seen before or
    // after the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (send_body && !req.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }

    // After the transfer, a raised cancel wins over any other outcome, including an oversized
    // body.
    if (cancel.load()) return platform::err("request cancelled");
    CURLcode rc = curl_easy_perform(c);
    if (cancel.load()) return platform::err("request cancelled");
    if (t.too_large)
        return platform::err("error sending request for url (" + req.url.url + "): response body larger than " +
                   std::to_string(req.max_body_bytes) + " bytes");
    if (rc != CURLE_OK) return platform::err(curl_error_text(rc, detail, req.url.url));

    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char* location = nullptr;
    // redirect_to stays empty unless the response is a 3xx with a Location, and perform takes that
    // as the final answer.
    if (response.status >= 300 && response.status < 400 &&
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
        *redirect_to = location;
    return response;
}

}  // namespace

bool valid_method(std::string_view method) {
    // What a browser's fetch refuses too: these would turn the connection into something else.
    for (std::string_view banned : {"CONNECT", "TRACE", "TRACK"})
        if (method == banned) return false;
    return is_token(method);
}

bool valid_header_name(std::string_view name) { return is_token(name); }

bool valid_header_value(std::string_view value) {
    // The explicit length 3 keeps the NUL. Built from the literal alone, the view would stop at
    // the NUL and check only CR and LF.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

platform::Result<HttpResponse> perform(const HttpRequest& request, const std::atomic<bool>& cancel) {
    global_init_once();
    // The deadline is fixed once, so all hops share it. With 600000 ms and a first hop that takes
    // 599990 ms, the next hop gets 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    HttpRequest hop = request;
    std::string method = request.method;
    bool send_body = true;
    for (int redirects = 0;; ++redirects) {
        auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (budget.count() <= 0) return platform::err("error sending request for url (" + hop.url.url + "): timed out");
        std::string next;
        auto response = one_hop(hop, method, send_body, budget, cancel, &next);
        if (!response || next.empty()) return response;
        // With max_redirects 10, ten redirects are followed and the eleventh is refused.
        if (redirects >= request.max_redirects)
            return platform::err("error sending request for url (" + hop.url.url + "): too many redirects");
        // A refused target ends the fetch before anything is sent to it.
        auto checked = scope::check_url(request.scopes, next);
        if (!checked) return platform::Error{checked.error()};
        hop.url = *checked;
        // As browsers do: 303, and 301/302 after a POST, continue as a GET without the body.
        if (response->status == 303 || ((response->status == 301 || response->status == 302) && method == "POST")) {
            if (method != "HEAD") method = "GET";
            send_body = false;
        }
    }
}

}  // namespace shell::services
