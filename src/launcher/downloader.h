#pragma once
// download_file: one URL into one file, through a partial file beside it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "shell/app_handle.h"
#include "shell/result.h"

namespace tl {

// Blocks the calling worker thread until the download ends. On success `dest` holds the body.
shell::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                  const std::string& game_id, std::uint64_t expected_size);

// The partial file of a destination: its extension (after the file name's last dot, unless
// that dot comes first) replaced by "zip.partial": patch.dll -> patch.zip.partial,
// readme -> readme.zip.partial, .config -> .config.zip.partial.
std::string partial_path_for(std::string_view dest, platform::PathStyle style = platform::native_style);

}  // namespace tl
