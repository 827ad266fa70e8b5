#pragma once
// The page's commands around the package extraction and a file's metadata.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/process/process_state.h"
#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

platform::Result<std::string> extract_game_files(shell::AppHandle& app, const std::string& storage_location,
                                                 std::optional<bool> report_progress, std::optional<std::uint64_t> zip_size);
std::string cancel_extraction();
platform::Result<nlohmann::json> get_file_size(const std::string& path);  // FileSizeInfo

}  // namespace tl

namespace tl {

// Background form of the extraction, started by game_action "extract" once it has claimed the
// folder (claim_extraction); a failure goes to the console only.
void extract_task(shell::AppHandle& app, std::string storage_location, std::optional<bool> report_progress,
                  std::optional<std::uint64_t> zip_size, OperationClaim claim);

}  // namespace tl
