/*
 * Joins APPDATA, or an empty base when it is unset, with tessalylauncher and the file name.
 */
#include "launcher/state_paths.h"

#include "platform/environment.h"
#include "platform/paths.h"

namespace tl {

std::filesystem::path state_file_path(std::string_view file_name) {
    std::string base = platform::env_text("APPDATA").value_or("");
    return platform::from_text(platform::join(platform::join(base, "tessalylauncher"), file_name));
}

}  // namespace tl
