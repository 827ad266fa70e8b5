#pragma once
// game_action "launch": start the game elevated through PowerShell, then end the launcher.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/result.h"

namespace tl {

shell::Result<nlohmann::json> launch_game_action(shell::AppHandle& app, const std::string& storage_location);

// The PowerShell command that starts `exe` elevated in `dir`. Both sit inside single quotes,
// where a literal apostrophe is written twice; nothing else in them is special there.
std::string powershell_start_command(const std::string& exe, const std::string& dir);

// The six arguments of "powershell" that run `command`, the command as the last one.
std::vector<std::string> powershell_arguments(const std::string& command);

}  // namespace tl
