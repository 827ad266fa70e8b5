#pragma once
// File operations whose exact behaviour matters to the launcher (which kinds of entry they act
// on, the error text they give).

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace platform {

// Whether the file system reports metadata for the path (following links): an entry of any
// kind counts, a folder too.
bool path_exists(const std::filesystem::path& p);

// Deletes a file; fails on a folder (unlike std::filesystem::remove, which also takes an empty
// one). The error is the system's text.
shell::Result<void> remove_file(const std::filesystem::path& p);

// Replaces the whole content of the file with `data` (creating it); the system's text on failure.
shell::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data);

// Like write_whole_file, but a crash never leaves the file half written: the data goes to a
// temporary file beside it, which then takes the file's name. Readers see the old content or
// the new one. The folder must exist.
shell::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data);

}  // namespace platform
