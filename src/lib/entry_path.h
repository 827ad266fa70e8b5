#pragma once
// Where an archive entry may be written: inside the storage folder, and nowhere else.

#include <optional>
#include <string>
#include <string_view>

namespace tl {

// The entry's path relative to the storage folder, with "." and ".." resolved and the platform's
// separator; empty for the folder itself. Nothing when the name must be skipped: it holds a NUL,
// begins with a separator (absolute, network "//host" and device "\\?\" forms included) or with
// a drive letter and colon, or its ".." components climb above the folder at any point. Packages
// are made on Windows, so "\" separates components on every platform.
std::optional<std::string> contained_entry_path(std::string_view name);

}  // namespace tl
