#include "launcher/download/downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "launcher/download/download_state.h"
#include "launcher/process/exception_text.h"
#include "launcher/download/http_texts.h"
#include "launcher/process/process_state.h"
#include "launcher/download/progress_event.h"
#include "launcher/output/write_behind.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/placed_files.h"
#include "platform/process.h"

namespace tl {

std::string partial_path_for(std::string_view dest, platform::PathStyle style) {
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < dest.size(); ++i)
        if (dest[i] == '/' || (style == platform::PathStyle::windows && dest[i] == '\\')) name_start = i + 1;
    std::string_view name = dest.substr(name_start);
    std::size_t dot = name.rfind('.');
    std::string out(dest);
    if (dot != std::string_view::npos && dot != 0) out.resize(name_start + dot);
    out += ".zip.partial";
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// The folder below the root that holds a destination, and its name there.
struct Below {
    std::string root;
    std::string folder;
    std::string name;
};

Below place_below(const std::string& dest, const std::string& root) {
    auto path = platform::from_text(dest);
    std::string parent = platform::to_text(path.parent_path());
    std::string name = platform::to_text(path.filename());
    auto rest = platform::text_below(parent, root);
    if (!rest) return {parent, "", name};
    return {root, *rest, name};
}

// The body is copied into buffers of 8 MiB and written by a thread of its own, so receiving and
// writing overlap. Every MiB filled is written at once, while it is still in the processor's
// cache: on loopback that more than doubled the rate against writing whole 8 MiB buffers, whose
// start has left the cache by the time they are full (slices of 512 KiB to 2 MiB did about as
// well; 128 KiB lost to the extra calls).
constexpr std::size_t write_buffer_bytes = 8 * 1024 * 1024;
constexpr std::size_t write_buffers = 2;
constexpr std::size_t write_slice_bytes = 1024 * 1024;
// libcurl's receive buffer, that is the largest block handed to us at once. Measured on loopback
// against 16 KiB to 1 MiB, this size copied fastest into the write buffer (the block is still in
// the processor's cache) while keeping the whole download near 28 MiB of memory.
constexpr long receive_buffer_bytes = 256 * 1024;
constexpr auto report_interval = std::chrono::milliseconds(500);
// A body without an announced length ends where the server ends it, whatever the estimate says
// (a mirror's size may be stale, the page's fallback is a guess); only one that runs on far past
// the estimate, such as a small compressed answer that decodes without end, is stopped.
constexpr std::uint64_t endless_body_slack = 64ull * 1024 * 1024;
constexpr auto pause_look_interval = std::chrono::milliseconds(200);
// The longest wait for the connection between two looks at the cancel: a stalled server must not
// keep a cancelled download (its partial file, its reservation, its folder) alive.
constexpr int cancel_look_ms = 100;
constexpr const char* user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36";

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

bool ascii_iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

std::string_view trim_header_value(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

// The response head as far as the download needs it; reset at each new status line, since
// interim and redirect responses come before the final one.
struct ResponseHead {
    long status = 0;
    std::string phrase;
    bool has_location = false;
    bool encoded = false;
    bool chunked = false;
    std::optional<std::uint64_t> content_length;
    // Content-Length given twice (or as a list) with another value, or not as a number.
    std::optional<std::uint64_t> conflicting_length;
    bool invalid_length = false;

    void note_content_length(std::string_view value);

    // True when libcurl goes on to another response (an interim answer, or a redirect it follows).
    bool is_intermediate() const {
        if (status >= 100 && status < 200) return true;
        return status >= 300 && status < 400 && status != 304 && has_location;
    }
};

void ResponseHead::note_content_length(std::string_view value) {
    for (;;) {
        auto comma = value.find(',');
        auto item = trim_header_value(value.substr(0, comma));
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) invalid_length = true;
        else if (!content_length) content_length = n;
        else if (n != *content_length && !conflicting_length) conflicting_length = n;
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

// The most a body without an announced length may bring: none for an estimate of 0.
std::optional<std::uint64_t> endless_body_bound(std::uint64_t expected) {
    if (expected == 0) return std::nullopt;
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    if (expected > (most - endless_body_slack) / 2) return most;
    return 2 * expected + endless_body_slack;
}

class Transfer {
public:
    Transfer(shell::AppHandle& app, const std::string& url, const std::string& dest, const std::string& game_id,
             ExpectedSize expected, OperationClaim claim, const DownloadPlace& place)
        : m_app(app), m_url(url), m_dest(dest), m_game_id(game_id), m_expected(expected),
          m_partial(platform::from_text(partial_path_for(dest))), m_run(DOWNLOAD_RUNS().start()),
          m_claim(std::move(claim)), m_below(place_below(dest, place.root)),
          m_partial_name(platform::to_text(m_partial.filename())) {}

    platform::Result<void> run();
    // After a failure: the partial file goes, while the claim still keeps other downloads off it.
    void remove_partial();

private:
    // libcurl's header and write callbacks: `Step` takes each line or block; what it throws is
    // kept for run() to rethrow, since unwinding through libcurl is not an option.
    template <bool (Transfer::*Step)(std::string_view)>
    static std::size_t callback(char* data, std::size_t size, std::size_t count, void* self);

    bool header_line(std::string_view line);
    std::string answered_url() const;
    platform::Error status_error() const;
    // The head against the size rule: a length that is no one number, or an update file whose
    // announced length is not its listed size.
    platform::Result<void> check_head_size() const;
    platform::Result<void> start_body();
    bool body_block(std::string_view block);
    // Runs libcurl until the transfer ends, looking at the cancel between waits for the
    // connection; CURLE_ABORTED_BY_CALLBACK with m_cancel_seen set when it saw one.
    CURLcode perform();
    // The body against the size it must have, once it has ended.
    platform::Result<void> check_body_size() const;
    bool cancel_requested() const { return CANCEL().get() || m_run.cancelled(); }
    // Holds while paused; true when a cancel is seen, after the cancel steps have run.
    bool paused_or_cancelled();
    void cancel_steps();
    void report_if_due();
    void send(const char* id, const char* stage, double progress, double downloaded, double speed, double eta);
    platform::Result<void> finish();

    shell::AppHandle& m_app;
    const std::string& m_url;
    const std::string& m_dest;
    const std::string& m_game_id;
    ExpectedSize m_expected;
    std::filesystem::path m_partial;
    DownloadRuns::Run m_run;  // ends after the claim is given back, for a cancel waiting on it
    OperationClaim m_claim;   // the partial file is ours until the call ends
    Below m_below;
    std::string m_partial_name;
    // The destination's folder, reached from the root without following a link; or why not.
    std::shared_ptr<const platform::Folder> m_folder;
    std::string m_folder_error;

    CURL* m_curl = nullptr;
    ResponseHead m_head;
    bool m_head_done = false;
    bool m_interim_ended = false;  // the last head was an interim (1xx) one, and it was complete
    bool m_cancel_seen = false;    // between waits for the connection
    std::optional<std::string> m_stop_error;  // why a callback stopped the transfer
    std::exception_ptr m_caught;  // what a callback threw

    WriteBehind m_writes{write_buffer_bytes, write_buffers, write_slice_bytes};
    std::optional<WriteBehind::Sink> m_writer;  // destroyed first: hands over what it holds
    std::uint64_t m_total = 0;
    // The size the body must have (its announced length, or an update file's listed size), or
    // else the most it may bring before it counts as endless; neither for an estimate of 0.
    std::optional<std::uint64_t> m_exact_size;
    std::optional<std::uint64_t> m_bound;
    std::uint64_t m_written = 0;
    std::uint64_t m_since_report = 0;
    Clock::time_point m_last_report;
};

template <bool (Transfer::*Step)(std::string_view)>
std::size_t Transfer::callback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    try {
        return (t->*Step)({data, size * count}) ? size * count : 0;
    } catch (...) {
        t->m_caught = std::current_exception();
        return 0;
    }
}

bool Transfer::header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        m_head = ResponseHead{};
        m_interim_ended = false;
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            auto rest = line.substr(sp + 1);
            std::from_chars(rest.data(), rest.data() + rest.size(), m_head.status);
            auto sp2 = rest.find(' ');
            if (sp2 != std::string_view::npos) m_head.phrase = trim_header_value(rest.substr(sp2 + 1));
        }
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        if (m_head.is_intermediate()) {
            m_interim_ended = m_head.status < 200;
            return true;
        }
        auto started = start_body();
        if (!started) {
            m_stop_error = started.error();
            return false;
        }
        return true;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    auto name = line.substr(0, colon);
    auto value = trim_header_value(line.substr(colon + 1));
    if (ascii_iequals(name, "Location")) {
        m_head.has_location = true;
    } else if (ascii_iequals(name, "Content-Encoding")) {
        m_head.encoded = !value.empty() && !ascii_iequals(value, "identity");
    } else if (ascii_iequals(name, "Transfer-Encoding")) {
        m_head.chunked = true;
    } else if (ascii_iequals(name, "Content-Length")) {
        m_head.note_content_length(value);
    }
    return true;
}

std::string Transfer::answered_url() const {
    char* effective = nullptr;
    curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &effective);
    return effective ? effective : m_url;
}

platform::Error Transfer::status_error() const {
    return platform::err("Erro HTTP: " + http_status_text(m_head.status, m_head.phrase, answered_url()));
}

platform::Result<void> Transfer::check_head_size() const {
    // libcurl takes one of the values and reads the body by it; which one is the file's length
    // nobody can tell, so the answer is not taken as the file.
    if (m_head.invalid_length) return platform::err("Erro HTTP: " + length_invalid_text(answered_url()));
    if (m_head.conflicting_length)
        return platform::err("Erro HTTP: " +
                             length_conflict_text(*m_head.content_length, *m_head.conflicting_length, answered_url()));
    if (m_expected.exact && m_exact_size && *m_exact_size != m_expected.bytes)
        return platform::err(listed_size_text(*m_exact_size, m_expected.bytes, false));
    return {};
}

platform::Result<void> Transfer::start_body() {
    m_head_done = true;
    // An answer without a body (204, 304), one that is not the file (a redirect not followed, a
    // final 1xx) or a failure would otherwise replace a good file with whatever it carried.
    if (!is_success_status(m_head.status)) return status_error();
    // A decoded body is longer than the length announced for its encoded form.
    bool length_known = m_head.content_length && !m_head.encoded && !m_head.chunked;
    const auto bound = endless_body_bound(m_expected.bytes);
    if (length_known) m_exact_size = *m_head.content_length;
    else if (m_expected.exact) m_exact_size = m_expected.bytes;
    else m_bound = bound;
    if (auto sized = check_head_size(); !sized) return sized;
    m_total = length_known ? *m_head.content_length : m_expected.bytes;

    DownloadState record{true, m_game_id, m_total, 0, 0, m_url, m_dest};
    DOWNLOAD_STATE().set(record);
    // Written behind: this is libcurl's callback, and a slow disk must hold up neither the
    // transfer (nor with it a cancel) nor, through the record's lock, the window's thread.
    record_download_state(record);

    if (!m_folder) return platform::err(m_folder_error);
    auto file = m_folder->create_file(m_partial_name);
    if (!file) return platform::err(file.error());
    // Room is set aside only for a length the server announced, never for an estimate, which
    // may be a guess; and not for an announcement far beyond the estimate, which would take
    // that room from the disk for as long as a lying server cares to stall.
    if (length_known && (!bound || m_total <= *bound)) file->reserve(m_total);
    // Forced to disk after its last byte, before it takes the destination's name.
    m_writer.emplace(m_writes.open(std::move(*file), true));
    m_last_report = Clock::now();
    send("start", "downloading", 0, 0, 0, 0);
    return {};
}

bool Transfer::paused_or_cancelled() {
    while (PAUSED().get() && !cancel_requested()) std::this_thread::sleep_for(pause_look_interval);
    if (!cancel_requested()) return false;
    cancel_steps();
    return true;
}

void Transfer::cancel_steps() {
    m_writer.reset();  // hands over what it still holds
    (void)m_writes.drain();  // the file is closed once its last bytes are written
    remove_partial();
    DOWNLOAD_STATE().with([](DownloadState& s) { s.is_active = false; });
    forget_download_state();
}

bool Transfer::body_block(std::string_view block) {
    if (!m_head_done) {
        if (auto started = start_body(); !started) {
            m_stop_error = started.error();
            return false;
        }
    }
    if (paused_or_cancelled()) {
        m_stop_error = "Cancelado";
        return false;
    }
    // Sizes count decoded bytes, so a small compressed body that expands without end stops here.
    std::uint64_t arrived = m_written + block.size();
    if (m_exact_size && arrived > *m_exact_size) {
        // libcurl reads no further than an announced length, so only a listed size gets here.
        m_stop_error = listed_size_text(arrived, *m_exact_size, true);
        return false;
    }
    if (m_bound && arrived > *m_bound) {
        m_stop_error = endless_body_text(*m_bound, m_expected.bytes);
        return false;
    }
    if (auto w = m_writer->write(block.data(), block.size()); !w) {
        m_stop_error = w.error();
        return false;
    }
    m_written += block.size();
    m_since_report += block.size();
    report_if_due();
    return true;
}

void Transfer::report_if_due() {
    auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last_report) < report_interval) return;
    double seconds = std::chrono::duration<double>(Clock::now() - m_last_report).count();
    double rate = static_cast<double>(m_since_report) / std::max(seconds, 0.0001);
    std::uint64_t speed = 0;
    if (rate >= 18446744073709551616.0) speed = std::numeric_limits<std::uint64_t>::max();
    else if (rate > 0) speed = static_cast<std::uint64_t>(rate);
    std::uint64_t left = m_total > m_written ? m_total - m_written : 0;
    double eta = speed == 0 ? 0.0 : static_cast<double>(left) / static_cast<double>(speed);
    double progress = m_total == 0 ? 0.0 : static_cast<double>(m_written) / static_cast<double>(m_total) * 100.0;
    DOWNLOAD_STATE().with([&](DownloadState& s) {
        s.downloaded = m_written;
        s.speed = speed;
    });
    send("dl", "downloading", progress, static_cast<double>(m_written), static_cast<double>(speed), eta);
    m_last_report = Clock::now();
    m_since_report = 0;
}

void Transfer::send(const char* id, const char* stage, double progress, double downloaded, double speed,
                    double eta) {
    (void)emit_progress(m_app, {id, m_game_id, stage, progress, static_cast<double>(m_total), downloaded, speed, eta});
}

platform::Result<void> Transfer::finish() {
    auto flushed = m_writer->flush();
    m_writer.reset();
    if (flushed) flushed = m_writes.drain();
    if (!flushed) return flushed;
    // The old file is never removed first: the partial file replaces it in one step, so a
    // failed rename, a kill or a power cut leaves the old file or the new one. The name is
    // durable before the "end" record, and before an update records the file as applied.
    if (auto replaceable = m_folder->check_replaceable(m_below.name); !replaceable)
        return platform::err("Erro ao remover arquivo antigo: " + replaceable.error());
    auto placed = m_folder->rename_replacing(m_partial_name, m_below.name);
    if (placed) placed = m_folder->flush();
    if (!placed) return platform::err("Erro ao renomear final: " + placed.error());
    send("end", "download_complete", 100, static_cast<double>(m_total), 0, 0);
    DOWNLOAD_STATE().with([](DownloadState& s) { s.is_active = false; });
    forget_download_state();
    return {};
}

void Transfer::remove_partial() {
    if (m_folder) (void)m_folder->remove_file(m_partial_name);
}

platform::Result<void> Transfer::run() {
    if (auto folder = platform::Folder::open(m_below.root, m_below.folder, false))
        m_folder = std::make_shared<const platform::Folder>(std::move(*folder));
    else
        m_folder_error = folder.error();
    remove_partial();

    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return platform::err("Erro client: the HTTP client could not be created");
    m_curl = curl.get();
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) return platform::err("Erro client: out of memory");

    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* c = m_curl;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
    // Only web addresses: a package URL must never reach local files or other protocols.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, br, deflate");
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 120L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 120L);
    // Connecting is bounded by the overall limit alone: libcurl's own connect limit (300 s unless
    // set) is raised to match it.
    constexpr long overall_limit_seconds = 7200;
    curl_easy_setopt(c, CURLOPT_TIMEOUT, overall_limit_seconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, overall_limit_seconds);
    // A proxy's answer to CONNECT ("200 Connection established") is not the server's head.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 90L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::callback<&Transfer::header_line>);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::callback<&Transfer::body_block>);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);

    CURLcode rc = perform();
    if (m_caught) std::rethrow_exception(m_caught);
    if (m_cancel_seen) {
        cancel_steps();
        return platform::err("Cancelado");
    }
    if (m_stop_error) return platform::err(*m_stop_error);
    if (rc != CURLE_OK) {
        std::string text = curl_error_text(rc, error_buffer);
        // An interim answer and then nothing: the status is all the server said.
        if (!m_head_done && m_interim_ended) return status_error();
        if (!m_head_done) return platform::err("Erro conexao: " + text);
        // A failed read is a block like any other: a pause holds it and a cancel wins over it.
        if (paused_or_cancelled()) return platform::err("Cancelado");
        return platform::err(text);
    }
    if (!m_head_done) {
        if (auto started = start_body(); !started) return started;
    }
    if (auto sized = check_body_size(); !sized) return sized;
    return finish();
}

CURLcode Transfer::perform() {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), m_curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), m_curl};
    auto failed = [](CURLMcode mc) { return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; };
    for (;;) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) return failed(mc);
        if (running == 0) break;
        if (cancel_requested()) {
            m_cancel_seen = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (CURLMcode mc = curl_multi_poll(multi.get(), nullptr, 0, cancel_look_ms, nullptr); mc != CURLM_OK)
            return failed(mc);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) return msg->data.result;
    return CURLE_FAILED_INIT;
}

platform::Result<void> Transfer::check_body_size() const {
    if (!m_exact_size || m_written == *m_exact_size) return {};
    // Only a body shorter than its size gets here: a longer one was stopped as it grew.
    if (m_expected.exact) return platform::err(listed_size_text(m_written, m_expected.bytes, false));
    return platform::err(body_too_short_text(m_written, *m_exact_size));
}

}  // namespace

platform::Result<OperationClaim> claim_download(const std::string& dest) {
    return claim_operation(Operation::download, platform::from_text(partial_path_for(dest)));
}

platform::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                     const std::string& game_id, ExpectedSize expected_size,
                                     const DownloadPlace& place) {
    auto claim = claim_download(dest);
    if (!claim) return platform::err(claim.error());
    return download_file(app, url, dest, game_id, expected_size, std::move(*claim), place);
}

platform::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                     const std::string& game_id, ExpectedSize expected_size, OperationClaim claim,
                                     const DownloadPlace& place) {
    try {
        platform::Result<void> done;
        {
            Transfer transfer(app, url, dest, game_id, expected_size, std::move(claim), place);
            done = transfer.run();
            if (!done && place.remove_partial_on_failure) transfer.remove_partial();
        }
        // The state file as this download left it, once the place is free for the next one.
        DOWNLOAD_STATE_FILE().settle();
        return done;
    } catch (...) {
        return platform::err("Erro no download: " + exception_text(std::current_exception()));
    }
}

}  // namespace tl
