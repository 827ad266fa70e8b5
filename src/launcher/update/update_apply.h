#pragma once
// game_action "update": apply the pending update files in order.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

// A GameActionResult: {"localId":N,"status":"up_to_date"|"updated"}, or the first failure's text.
// Refused before the list is read, while a download, an extraction or another update run works
// on the storage folder ("… já em andamento: {storage folder}").
platform::Result<nlohmann::json> apply_updates(shell::AppHandle& app, const std::string& game_id,
                                               const std::string& storage_location, const std::string& manifest_url);

}  // namespace tl
