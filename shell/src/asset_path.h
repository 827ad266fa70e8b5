#pragma once
// The path part of the shell's URLs: "/" + a percent-encoded path. Pure text rules, so they are
// tested without a web view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The asset-table key for a request path of the app scheme: percent-decoded, "/" → "/index.html".
// Nothing for a path that does not decode (a bad escape or an encoded NUL).
std::optional<std::string> asset_key(std::string_view url_path);

// The file named by a local-file URL path "/<percent-encoded absolute path>" (the page encodes
// the whole path, separators included, but a plainly written path is accepted too). Nothing for
// a path that does not decode or is not absolute.
std::optional<std::filesystem::path> local_file_path(std::string_view url_path);

// Whether the protocol's scope admits the file: its patterns are matched against the whole
// normalised path, "*" and "?" matching any characters ("**" admits every file).
bool in_scope(const std::filesystem::path& file, const std::vector<std::string>& patterns);

}  // namespace shell
