#pragma once
// game_action "launch": start the game elevated through PowerShell, then end the launcher.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

platform::Result<nlohmann::json> launch_game_action(shell::AppHandle& app, const std::string& storage_location);

// `text` as a single-quoted PowerShell string. PowerShell takes U+0027, U+2018, U+2019, U+201A
// and U+201B all as single quotes, and reads any of them written twice as that one character,
// so each is doubled; nothing else is special inside such a string ($, `, ;, " and % included).
std::string powershell_single_quoted(std::string_view text);

// `text` as a literal PowerShell wildcard pattern: a backtick before each of `[`, `]`, `*`, `?`
// and the backtick itself, PowerShell's escape of its wildcard characters.
std::string powershell_wildcard_escaped(std::string_view text);

// The PowerShell command that starts `exe` elevated in `dir`, both wildcard-escaped (Start-Process
// reads its paths as patterns) and then single-quoted.
std::string powershell_start_command(const std::string& exe, const std::string& dir);

// The six arguments of "powershell" that run `command`, the command as the last one.
std::vector<std::string> powershell_arguments(const std::string& command);

}  // namespace tl
