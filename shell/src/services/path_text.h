#pragma once
// The path group's text operations. They never touch the disk except `resolve`, which reads the
// working directory.

#include <string>
#include <string_view>
#include <vector>

namespace shell::services {

// Joins the parts with "/" and normalises; an absolute part does not replace the ones before it,
// so a joined name can never leave the folder it is joined to by being absolute.
std::string path_join(const std::vector<std::string>& parts);
// "." and ".." resolved by text, doubled separators and a trailing one dropped; "" gives ".".
std::string path_normalize(std::string_view path);
// Absolute and normalised: the working directory, then each part (an absolute one starts afresh).
std::string path_resolve(const std::vector<std::string>& parts);
// The last name, ignoring trailing separators; without `ext` when the name ends with it and is longer.
std::string path_basename(std::string_view path, std::string_view ext = {});
// Everything before the last name: "." for a bare name, "/" for the root.
std::string path_dirname(std::string_view path);
// From the last "." of the last name (not a leading one) to its end; "" when there is none.
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

}  // namespace shell::services
