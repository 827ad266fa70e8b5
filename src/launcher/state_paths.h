#pragma once
// Where the back end keeps its state files: $APPDATA/tessalylauncher, or tessalylauncher under
// the working directory when APPDATA is unset or not valid Unicode. APPDATA is read at every call.

#include <filesystem>
#include <string_view>

namespace tl {

std::filesystem::path state_file_path(std::string_view file_name);

}  // namespace tl
