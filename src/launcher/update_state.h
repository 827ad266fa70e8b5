#pragma once
// The update state file, the update check and the reset of the update history.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/result.h"

namespace tl {

shell::Result<nlohmann::json> check_game_update(const std::string& game_id, const std::string& manifest_url);
shell::Result<void> reset_update_history(const std::string& game_id);

}  // namespace tl
