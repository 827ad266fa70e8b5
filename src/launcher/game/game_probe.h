#pragma once
// What a game folder holds: the executable, the package, a leftover partial download and the
// mark of an extraction that has not completed.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tl {

nlohmann::json check_game_files(const std::string& base_path);  // GameFilesStatus
// The executable of an installed game. None while an unfinished-install marker stands over it
// (install_unfinished): an extraction there began and has not completed, so the executable found
// may stand beside files that are missing, half written or of another version.
std::optional<std::string> find_game_exe(const std::string& folder);
// Whether an extraction that has not completed may have written `holder` (`folder` itself or its
// "element" or "valdrune" subfolder): the marker stands in either, or in the storage folder above
// `folder` when `folder` is that one's "element" or "valdrune" subfolder (and so on up).
bool install_unfinished(const std::string& holder, const std::string& folder);
// The marker, in the storage folder: made before an extraction first changes anything there,
// removed once every entry is in place.
std::string unfinished_install_marker(const std::string& storage_folder);
// The folder that holds an executable that find_game_exe found in `storage_folder`: its parent
// by the platform's path rules ("/" for "/KrellValdrune.exe"), or the storage folder itself
// when the path has none (the bare name that an empty folder gives, in the working directory).
std::string exe_folder(const std::string& exe, const std::string& storage_folder);

// Where update files go: the executable's folder, else the "element" subfolder when it exists,
// else the storage folder text unchanged. The executable counts here whatever the marker says:
// where the files of a game go does not depend on whether its install has completed.
std::string game_dir_of(const std::string& storage_folder);

}  // namespace tl
