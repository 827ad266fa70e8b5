#pragma once
// The update state file, the update check and the reset of the update history.

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tl {

// {gameId}_update_state.json among the launcher's state files. Touches no file.
std::filesystem::path update_state_path(const std::string& game_id);

// The id of the last update applied to the game; 0 when the file is missing, unreadable or
// anything but a JSON object whose "lastUpdateId" is an unsigned 64-bit integer.
std::uint64_t read_last_update_id(const std::string& game_id);

// Replaces the state file with {"lastUpdateId":id}, creating its folder when missing. The file
// is never seen half written. Fails with the system's error text.
platform::Result<void> record_last_update_id(const std::string& game_id, std::uint64_t id);

// An UpdateCheckResult, or the update list's error text unchanged.
platform::Result<nlohmann::json> check_game_update(const std::string& game_id, const std::string& manifest_url);
platform::Result<void> reset_update_history(const std::string& game_id);

}  // namespace tl
