#pragma once
// The path group's text operations, in the style of the system's paths: "/" on POSIX; on
// Windows "\" (either separator read), a drive ("C:\") or a share ("\\server\share\") as the
// root. Pure text, so both styles are tested everywhere. None touches the disk except
// `resolve`, which reads the working directory.

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace shell::services {

using platform::PathStyle;

// Joins the parts with the separator and normalises; an absolute part does not replace the ones
// before it, so a joined name can never leave the folder it is joined to by being absolute.
std::string path_join(const std::vector<std::string>& parts, PathStyle style = platform::native_style);
// "." and ".." resolved by text, doubled separators and a trailing one dropped; "" gives ".".
std::string path_normalize(std::string_view path, PathStyle style = platform::native_style);
// Absolute and normalised: the working directory, then each part (an absolute one starts afresh;
// on Windows one rooted without a drive keeps the drive before it).
std::string path_resolve(const std::vector<std::string>& parts, PathStyle style = platform::native_style);
std::string path_resolve_from(std::string_view cwd, const std::vector<std::string>& parts, PathStyle style);
// The last name, ignoring trailing separators; without `ext` when the name ends with it and is longer.
std::string path_basename(std::string_view path, std::string_view ext = {}, PathStyle style = platform::native_style);
// Everything before the last name: "." for a bare name, the root for a name at the root.
std::string path_dirname(std::string_view path, PathStyle style = platform::native_style);
// From the last "." of the last name (not a leading one) to its end; "" when there is none.
std::string path_extname(std::string_view path, PathStyle style = platform::native_style);
// A root with its separator: "/x" on POSIX; "C:\x" or "\\server\share" on Windows.
bool path_is_absolute(std::string_view path, PathStyle style = platform::native_style);

}  // namespace shell::services
