#pragma once
// game_action "launch": start the game elevated through PowerShell, then end the launcher.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/result.h"

namespace tl {

shell::Result<nlohmann::json> launch_game_action(shell::AppHandle& app, const std::string& storage_location);

}  // namespace tl
