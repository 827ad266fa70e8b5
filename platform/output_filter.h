#pragma once
// Keeping a secret out of the process's output: what this process and every process it starts
// afterwards (WebKit's web and network processes among them) write to standard output and error
// passes through a filter that replaces the secret before it reaches the original streams.

#include <string_view>

#include "shell/result.h"

namespace platform {

// Call before starting the processes whose output must be filtered. The filter is a process of
// its own, so it forwards everything, the last lines of a crash included, and ends when every
// writer has closed the streams. `secret` is at most 256 bytes.
shell::Result<void> hide_in_output(std::string_view secret);

}  // namespace platform
