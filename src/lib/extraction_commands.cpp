/*
 * Offers extraction three ways: as a command that returns its outcome, as a task that only logs a
 * failure, and as a cancel request that sets EXTRACTION_CANCELLED. Both extraction entry points
 * run through guarded_extraction, which forwards to extract_package and turns a std::exception
 * into an error text. get_file_size reports a path's size and kind as JSON.
 */
#include "lib/extraction_commands.h"

#include <atomic>
#include <exception>

#include "launcher/process_state.h"
#include "lib/extraction.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace tl {
namespace {

// Exceptions never leave a command or a task: running out of memory becomes an error text.
shell::Result<std::string> guarded_extraction(shell::AppHandle& app, std::string storage_location,
                                              std::optional<bool> report_progress,
                                              std::optional<std::uint64_t> zip_size) {
    try {
        return extract_package(app, std::move(storage_location), report_progress, zip_size);
    } catch (const std::exception& e) {
        return shell::err(std::string("Erro na extração: ") + e.what());
    }
}

}  // namespace

shell::Result<std::string> extract_game_files(shell::AppHandle& app, const std::string& storage_location,
                                              std::optional<bool> report_progress, std::optional<std::uint64_t> zip_size) {
    // The location is copied here because guarded_extraction takes it by value and moves it on.
    return guarded_extraction(app, storage_location, report_progress, zip_size);
}

void extract_task(shell::AppHandle& app, std::string storage_location, std::optional<bool> report_progress,
                  std::optional<std::uint64_t> zip_size) {
    auto r = guarded_extraction(app, std::move(storage_location), report_progress, zip_size);
    // A task has no caller to return to, so a failure reaches only the console and a success text
    // is dropped.
    if (!r) platform::console_line("❌ Erro na extração: " + r.error());
}

std::string cancel_extraction() {
    platform::console_line("🛑 Cancelamento de extração solicitado");
    // This only raises the flag and returns at once; nothing here waits for a running extraction
    // to see it.
    EXTRACTION_CANCELLED.exchange(true);
    return "Cancelamento solicitado";
}

shell::Result<nlohmann::json> get_file_size(const std::string& path) {
    auto info = platform::file_info(path);
    if (!info) return shell::err("Erro ao ler arquivo: " + info.error());
    // Links are followed, so what is not a folder counts as a file.
    return nlohmann::json{{"is_dir", info->is_dir}, {"is_file", !info->is_dir}, {"path", path}, {"size", info->size}};
}

}  // namespace tl
