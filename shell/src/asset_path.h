#pragma once
// The path part of the shell's URLs: "/" + a percent-encoded path. Pure text rules, so they are
// tested without a web view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The asset-table key for a request path of the app scheme: percent-decoded, "/" → "/index.html".
// Nothing for a path that does not decode (a bad escape or an encoded NUL).
std::optional<std::string> asset_key(std::string_view url_path);

// The file named by a local-file URL path "/<percent-encoded absolute path>" (the page encodes
// the whole path, separators included, but a plainly written path is accepted too). Nothing for
// a path that does not decode or is not absolute.
std::optional<std::filesystem::path> local_file_path(std::string_view url_path);

}  // namespace shell
