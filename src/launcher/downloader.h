#pragma once
// download_file: one URL into one file, through a partial file beside it.

#include <cstdint>
#include <string>

#include "shell/app_handle.h"
#include "shell/result.h"

namespace tl {

// Blocks the calling worker thread until the download ends. On success `dest` holds the body.
shell::Result<void> download_file(shell::AppHandle& app, const std::string& url, const std::string& dest,
                                  const std::string& game_id, std::uint64_t expected_size);

}  // namespace tl
