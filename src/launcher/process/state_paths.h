#pragma once
// Where the back end keeps its state files: "tessalylauncher" in the user's data folder
// (platform::roaming_data_folder: $APPDATA, else on Linux the XDG data folder), the same folder
// family as the shell's page data; under the working directory only when no data folder is
// known. Read at every call.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace tl {

std::filesystem::path state_file_path(std::string_view file_name);

// A game id names a state file ("{gameId}_update_state.json"), so only a plain name is taken:
// ASCII letters, digits, "-", "_" and ".", not "." or "..". The empty id is one too: its file is
// "_update_state.json".
platform::Result<void> check_game_id(std::string_view game_id);

}  // namespace tl
