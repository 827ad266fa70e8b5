#pragma once
// game_action: "download", "extract", "update" and "launch".

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/result.h"

namespace tl {

shell::Result<nlohmann::json> game_action(shell::AppHandle& app, const std::string& game_id, const std::string& action,
                                          const nlohmann::json& payload);

}  // namespace tl
