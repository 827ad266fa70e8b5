/*
 * Exposes extraction as commands: a call that answers with the result, a task form that only logs
 * a failure, a cancel that raises the shared flag, and a file-info query. Both extraction forms go
 * through guarded_extraction.
 */
#include "lib/archive/extraction_commands.h"

#include <atomic>
#include <exception>
#include <utility>

#include "launcher/process/exception_text.h"
#include "launcher/process/process_state.h"
#include "lib/archive/extraction.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace tl {
namespace {

// Exceptions never leave a command or a task: running out of memory becomes an error text.
template <typename... Claim>
platform::Result<std::string> guarded_extraction(shell::AppHandle& app, std::string storage_location,
                                                 std::optional<bool> report_progress,
                                                 std::optional<std::uint64_t> zip_size, Claim&&... claim) {
    // Claim is either empty or a single OperationClaim, and it picks the extract_package overload.
    // Without a claim, the folder is claimed inside, so a refusal comes back as this call's error.
    try {
        return extract_package(app, std::move(storage_location), report_progress, zip_size,
                               std::forward<Claim>(claim)...);
    } catch (...) {
        return platform::err("Erro na extração: " + exception_text(std::current_exception()));
    }
}

}  // namespace

platform::Result<std::string> extract_game_files(shell::AppHandle& app, const std::string& storage_location,
                                                 std::optional<bool> report_progress, std::optional<std::uint64_t> zip_size) {
    return guarded_extraction(app, storage_location, report_progress, zip_size);
}

void extract_task(shell::AppHandle& app, std::string storage_location, std::optional<bool> report_progress,
                  std::optional<std::uint64_t> zip_size, OperationClaim claim) {
    // The caller claimed the folder before starting the task, and the claim moves into the run.
    // The success text is dropped, and a failure is only logged to the console.
    auto r = guarded_extraction(app, std::move(storage_location), report_progress, zip_size, std::move(claim));
    if (!r) platform::console_line("❌ Erro na extração: " + r.error());
}

std::string cancel_extraction() {
    platform::console_line("🛑 Cancelamento de extração solicitado");
    // A run polls this flag before each entry and each read block. A run that starts later clears
    // it first, so a cancel with no run under way has no effect. The answer is the same either
    // way.
    EXTRACTION_CANCELLED.exchange(true);
    return "Cancelamento solicitado";
}

platform::Result<nlohmann::json> get_file_size(const std::string& path) {
    auto info = platform::file_info(path);
    // Links are followed, so what is not a folder counts as a file.
    if (!info) return platform::err("Erro ao ler arquivo: " + info.error());
    // Links are followed, so what is not a folder counts as a file.
    return nlohmann::json{{"is_dir", info->is_dir}, {"is_file", !info->is_dir}, {"path", path}, {"size", info->size}};
}

}  // namespace tl
