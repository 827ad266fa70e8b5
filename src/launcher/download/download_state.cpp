/*
 * Converts the active-download record to compact JSON and back under strict rules, and keeps it in
 * download_state.json. Callers that may block write or delete the file directly. Callers that must
 * not wait queue the change on DOWNLOAD_STATE_FILE, where it lands through apply_download_state.
 * load_download_state answers a still-queued change before reading the file. get_active_download
 * builds the page's progress view from the in-memory record under its lock.
 */
#include "launcher/download/download_state.h"

#include <set>

#include <nlohmann/json.hpp>

#include "launcher/text/json_text.h"
#include "launcher/download/progress_event.h"
#include "launcher/process/state_paths.h"
#include "platform/files.h"

namespace tl {

std::string to_json_text(const DownloadState& s) {
    std::string out;
    out.reserve(256);
    out += "{\"is_active\":";
    out += s.is_active ? "true" : "false";
    out += ",\"game_id\":";
    append_json_string(out, s.game_id);
    out += ",\"total_size\":";
    append_json_u64(out, s.total_size);
    out += ",\"downloaded\":";
    append_json_u64(out, s.downloaded);
    out += ",\"speed\":";
    append_json_u64(out, s.speed);
    out += ",\"url\":";
    append_json_string(out, s.url);
    out += ",\"dest_path\":";
    append_json_string(out, s.dest_path);
    out += '}';
    return out;
}

std::optional<DownloadState> parse_download_state(std::string_view text) {
    using nlohmann::json;
    // nlohmann skips a byte-order mark silently; the file format does not allow one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    // nlohmann keeps the last of repeated keys; a repeated key makes the file invalid.
    std::multiset<std::string> top_keys;
    // Only key events at depth 1, which are the top object's own keys, are counted. Returning true
    // keeps every value, so counting does not change what is parsed.
    auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) top_keys.insert(parsed.get<std::string>());
        return true;
    };
    // With exceptions off, malformed text and trailing content after the object give a discarded
    // value instead of throwing.
    json doc = json::parse(text.begin(), text.end(), count_keys, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;

    static constexpr const char* fields[] = {"is_active", "game_id", "total_size", "downloaded",
                                             "speed",     "url",     "dest_path"};
    // A count other than 1 rejects both a missing key and a repeated one: two "url" keys give a
    // count of 2.
    for (const char* f : fields)
        if (top_keys.count(f) != 1) return std::nullopt;

    auto text_field = [&](const char* key, std::string& out) {
        const json& v = doc[key];
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    };
    // "-0" reads as a signed zero, which is still in range.
    auto u64_field = [&](const char* key, std::uint64_t& out) {
        const json& v = doc[key];
        // Unsigned is checked first because nlohmann stores non-negative integers as unsigned. A
        // negative value such as -3, a float such as 1.0, or a number past the u64 range (read as
        // a float) falls to the last branch and fails.
        if (v.is_number_unsigned()) out = v.get<std::uint64_t>();
        else if (v.is_number_integer() && v.get<std::int64_t>() == 0) out = 0;
        else return false;
        return true;
    };
    DownloadState s;
    if (!doc["is_active"].is_boolean()) return std::nullopt;
    s.is_active = doc["is_active"].get<bool>();
    if (!text_field("game_id", s.game_id) || !text_field("url", s.url) || !text_field("dest_path", s.dest_path))
        return std::nullopt;
    if (!u64_field("total_size", s.total_size) || !u64_field("downloaded", s.downloaded) ||
        !u64_field("speed", s.speed))
        return std::nullopt;
    return s;
}

std::filesystem::path download_state_path() { return state_file_path("download_state.json"); }

namespace {

// An empty Content means the record was forgotten, so the file is removed. Otherwise the parent
// folder is created first; a failure there is swallowed in ec and the replacement is tried anyway.
void apply_download_state(const StateFileWrites::Content& content) {
    if (!content) {
        (void)platform::remove_file(download_state_path());
        return;
    }
    auto path = download_state_path();
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    (void)platform::replace_file_contents(path, *content);
}

}  // namespace

// Replaced in one step: load_download_state on the event-loop thread never reads a torn file.
void write_download_state(const DownloadState& s) { apply_download_state(to_json_text(s)); }

void delete_download_state() { (void)platform::remove_file(download_state_path()); }

// The JSON text is built here from s, so later changes to the caller's record do not reach the
// queued write.
void record_download_state(const DownloadState& s) { DOWNLOAD_STATE_FILE().ask(to_json_text(s), &apply_download_state); }

void forget_download_state() { DOWNLOAD_STATE_FILE().ask(std::nullopt, &apply_download_state); }

std::string get_active_download() {
    ProgressPayload p;
    // Every field is read inside the record's lock, so all of them come from the same update.
    bool active = DOWNLOAD_STATE().with([&](DownloadState& s) {
        if (!s.is_active) return false;
        bool paused = PAUSED().get();
        auto total = static_cast<double>(s.total_size);
        auto done = static_cast<double>(s.downloaded);
        p.id = "sync";
        p.gameId = s.game_id;
        p.stage = paused ? "paused" : "downloading";
        // With total 200, downloaded 50 and speed 10, progress is 25 and the eta is 15 s. A total
        // of 0 gives progress 0 instead of a division by zero.
        p.progress = s.total_size != 0 ? done / total * 100.0 : 0.0;
        p.total = total;
        p.downloaded = done;
        p.speed = paused ? 0.0 : static_cast<double>(s.speed);
        // Clamped at 0 because downloaded may pass total_size, which would otherwise wrap the
        // unsigned subtraction.
        std::uint64_t left = s.total_size > s.downloaded ? s.total_size - s.downloaded : 0;
        p.etaSeconds = (paused || s.speed == 0) ? 0.0 : static_cast<double>(left) / static_cast<double>(s.speed);
        return true;
    });
    return active ? to_json_text(p) : "null";
}

std::string load_download_state() {
    // A real record is a few hundred bytes; anything near this size is not one.
    constexpr std::size_t max_file_bytes = 1 << 20;
    // A write still on its way to the disk is what the file will hold; the page is not kept
    // waiting for it.
    if (auto pending = DOWNLOAD_STATE_FILE().pending()) return pending->value_or("null");
    // A missing, unreadable or oversized file answers null, and so does text that fails the strict
    // parse. A valid record is written out again, so the page gets the fields in their fixed
    // order.
    auto text = platform::read_small_file(download_state_path(), max_file_bytes);
    if (!text) return "null";
    auto s = parse_download_state(*text);
    return s ? to_json_text(*s) : "null";
}

}  // namespace tl
