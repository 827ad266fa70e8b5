#pragma once
// Where an archive entry may be written: inside the storage folder, and nowhere else.

#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace tl {

// The entry's path relative to the storage folder, with "." and ".." resolved and the style's
// separator; empty for the folder itself. Nothing when the name must be skipped: it holds a NUL,
// begins with a separator (absolute, network "//host" and device "\\?\" forms included) or with
// a drive letter and colon, or its ".." components climb above the folder at any point. Packages
// are made on Windows, so "\" separates components on every platform. With the Windows style a
// component is also refused by the rules that update paths follow there (a colon, only dots and
// spaces, a device name), since Windows would not write it under the name it shows. A file
// entry whose name has the form of the launcher's temporary files is skipped too
// (platform::is_temporary_name).
std::optional<std::string> contained_entry_path(std::string_view name,
                                                platform::PathStyle style = platform::native_style);

}  // namespace tl
