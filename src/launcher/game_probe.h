#pragma once
// What a game folder holds: the executable, the package and a leftover partial download.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tl {

nlohmann::json check_game_files(const std::string& base_path);  // GameFilesStatus
std::optional<std::string> find_game_exe(const std::string& folder);
std::string game_dir_of(const std::string& storage_folder);

}  // namespace tl
