#pragma once
// Links for the tests that check what is never followed: symbolic links on POSIX; on Windows a
// junction for a folder (no privilege needed) and a symbolic link for a file (developer mode or
// the privilege). std::filesystem under mingw-w64 makes neither.

#include <filesystem>
#include <optional>
#include <string>

namespace tltest {

// Why links cannot be made here, or nothing when they can. Only Wine cannot: its
// CreateSymbolicLinkW reports success and makes nothing, and it sets no reparse point.
// A test skips what needs a link only when this says so.
std::optional<std::string> no_links_here();

// Makes `link` a link to the folder or file `target` (an absolute path, or for a symbolic link
// one relative to the link's folder); false when the system refused.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);
bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Gives the link itself (not what it leads to) to another user, as one that someone else
// planted: nothing, or why this system cannot (only root may give a file away on POSIX, here
// to uid 65534; Windows needs the restore privilege to name another owner, here Everyone).
std::optional<std::string> give_link_to_another_user(const std::filesystem::path& link);

// Whether the entry itself (not what it leads to) is a link: a symbolic link or a junction.
bool is_link(const std::filesystem::path& p);

}  // namespace tltest
