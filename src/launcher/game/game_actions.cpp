#include "launcher/game/game_actions.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "launcher/download/downloader.h"
#include "launcher/game/game_start.h"
#include "launcher/process/process_state.h"
#include "launcher/download/progress_event.h"
#include "launcher/update/update_apply.h"
#include "lib/archive/extraction.h"
#include "lib/archive/extraction_commands.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tl {
namespace {

using nlohmann::json;

// Payload keys: a payload that is not an object has none, and a value of another JSON type
// counts as absent.
const json* payload_key(const json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

std::optional<std::string> payload_string(const json& payload, const char* key) {
    const json* v = payload_key(payload, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Only integer syntax that fits 64 unsigned bits: 1500.0, 1.5e9, -1 and "1500" are absent.
std::optional<std::uint64_t> payload_u64(const json& payload, const char* key) {
    const json* v = payload_key(payload, key);
    if (v == nullptr || !v->is_number_unsigned()) return std::nullopt;
    return v->get<std::uint64_t>();
}

std::optional<bool> payload_bool(const json& payload, const char* key) {
    const json* v = payload_key(payload, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// The storage folder, the first key every action reads. A folder text holding a NUL is refused
// with the platform's text before anything is touched.
platform::Result<std::string> storage_location(const json& payload) {
    auto storage = payload_string(payload, "storageLocation");
    if (!storage) return platform::err("Sem path");
    if (auto checked = platform::check_path_text(*storage); !checked) return platform::err(checked.error());
    return *storage;
}

json status_ok() { return json{{"status", "ok"}}; }

platform::Result<json> start_download(shell::AppHandle& app, const std::string& game_id, const json& payload) {
    auto storage = storage_location(payload);
    // Refused before the flags change while anything runs on the game, so a download that runs
    // there keeps its pause or its cancel.
    std::shared_ptr<OperationClaim> claim;
    if (storage) {
        auto taken = claim_download(platform::join(*storage, "valdrune.zip"));
        if (!taken) return platform::err(taken.error());
        claim = std::make_shared<OperationClaim>(std::move(*taken));
    }
    // Otherwise before any key is read, so even a request that then fails resumes a paused
    // download and withdraws a cancel not yet seen.
    CANCEL().set(false);
    PAUSED().set(false);
    if (!storage) return platform::err(storage.error());
    auto url = payload_string(payload, "url");
    if (!url) return platform::err("Sem URL");
    std::uint64_t size = payload_u64(payload, "fileSize").value_or(0);
    app.spawn(shell::TaskLane::lengthy, [&app, storage = *storage, url = *url, game_id, size, claim] {
        download_task(app, storage, url, game_id, size, std::move(*claim));
    });
    return status_ok();
}

platform::Result<json> start_extraction(shell::AppHandle& app, const json& payload) {
    auto storage = storage_location(payload);
    if (!storage) return platform::err(storage.error());
    auto report = payload_bool(payload, "reportProgress");
    auto zip_size = payload_u64(payload, "zipSize");
    auto taken = claim_extraction(*storage);
    if (!taken) return platform::err(taken.error());
    auto claim = std::make_shared<OperationClaim>(std::move(*taken));
    app.spawn(shell::TaskLane::lengthy, [&app, storage = *storage, report, zip_size, claim] {
        extract_task(app, storage, report, zip_size, std::move(*claim));
    });
    return status_ok();
}

}  // namespace

void download_task(shell::AppHandle& app, const std::string& storage, const std::string& url,
                   const std::string& game_id, std::uint64_t expected_size, OperationClaim claim) {
    std::error_code ignored;
    std::filesystem::create_directories(platform::from_text(storage), ignored);
    auto dest = platform::join(storage, "valdrune.zip");
    auto result = download_file(app, url, dest, game_id, expected_size, std::move(claim));
    if (result) return;
    const std::string& err = result.error();
    platform::console_line("❌ Erro no download: " + err);
    (void)platform::write_whole_file("backend_error_trace.log", "URL: " + url + "\nErro: " + err + "\n");
    (void)emit_progress(app, {"erro", game_id, "erro", 0, static_cast<double>(expected_size), 0, 0, 0});
}

platform::Result<json> game_action(shell::AppHandle& app, const std::string& game_id, const std::string& action,
                                   const json& payload) {
    if (action == "download") return start_download(app, game_id, payload);
    if (action == "extract") return start_extraction(app, payload);
    if (action == "update") {
        auto storage = storage_location(payload);
        if (!storage) return platform::err(storage.error());
        auto manifest = payload_string(payload, "manifestUrl");
        if (!manifest) return platform::err("Sem manifestUrl");
        return apply_updates(app, game_id, *storage, *manifest);
    }
    if (action == "launch") {
        auto storage = storage_location(payload);
        if (!storage) return platform::err(storage.error());
        // The launcher ends right after the start, and with it whatever runs on the game.
        if (auto idle = no_operation_on(platform::from_text(*storage)); !idle) return platform::err(idle.error());
        return launch_game_action(app, *storage);
    }
    return platform::err("Ação inválida");
}

}  // namespace tl
