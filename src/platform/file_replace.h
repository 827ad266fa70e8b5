#pragma once
// Whole-file writes that a crash never leaves half done.

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace platform {

// Replaces the file's content with `content` in one step: the text goes to a temporary file
// beside it, which then takes the file's name. Readers see the old content or the new one,
// never a mixture. The folder must exist. Fails with the system's error text.
shell::Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view content);

}  // namespace platform
