#pragma once
// game_action: "download", "extract", "update" and "launch".

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/process/process_state.h"
#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

platform::Result<nlohmann::json> game_action(shell::AppHandle& app, const std::string& game_id, const std::string& action,
                                             const nlohmann::json& payload);

// The background task of "download": the package into the storage folder, whose partial file
// the call has already claimed; a failure goes to the console, to "backend_error_trace.log" in
// the working directory and to one "erro" record.
void download_task(shell::AppHandle& app, const std::string& storage, const std::string& url,
                   const std::string& game_id, std::uint64_t expected_size, OperationClaim claim);

}  // namespace tl
