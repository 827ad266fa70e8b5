/*
 * Builds the paths of the back end's state files under a tessalylauncher folder in the user's data
 * folder, and refuses a game id that is not a plain name before it becomes part of such a file's
 * name.
 */
#include "launcher/process/state_paths.h"

#include <algorithm>

#include "platform/environment.h"
#include "platform/paths.h"

namespace tl {

std::filesystem::path state_file_path(std::string_view file_name) {
    // With no data folder known the base is empty, so the joins leave tessalylauncher relative to
    // the working directory.
    std::string base = platform::roaming_data_folder().value_or("");
    return platform::from_text(platform::join(platform::join(base, "tessalylauncher"), file_name));
}

platform::Result<void> check_game_id(std::string_view game_id) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    };
    // "." and ".." pass the character test, so they are refused by name; the empty id passes both
    // tests.
    if (game_id == "." || game_id == ".." || !std::all_of(game_id.begin(), game_id.end(), plain))
        return platform::err("not a plain name (letters, digits, '-', '_' and '.')");
    return {};
}

}  // namespace tl
