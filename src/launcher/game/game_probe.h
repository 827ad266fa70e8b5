#pragma once
// What a game folder holds: the executable, the package and a leftover partial download.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tl {

nlohmann::json check_game_files(const std::string& base_path);  // GameFilesStatus
std::optional<std::string> find_game_exe(const std::string& folder);
// The folder that holds an executable that find_game_exe found in `storage_folder`: its parent
// by the platform's path rules ("/" for "/KrellValdrune.exe"), or the storage folder itself
// when the path has none (the bare name that an empty folder gives, in the working directory).
std::string exe_folder(const std::string& exe, const std::string& storage_folder);

// Where update files go: the executable's folder, else the "element" subfolder when it exists,
// else the storage folder text unchanged.
std::string game_dir_of(const std::string& storage_folder);

}  // namespace tl
