#pragma once
// Keeping a secret out of the process's output: what this process and every process it starts
// afterwards (WebKit's web and network processes among them) write to standard output and error
// passes through a filter that replaces the secret before it reaches the original streams.

#include <string_view>

#include "platform/result.h"

namespace platform {

// Call before starting the processes whose output must be filtered. On POSIX the filter is a
// process of its own, so it forwards everything, the last lines of a crash included, and ends
// when every writer has closed the streams. On Windows, which has no fork, it is a thread per
// stream in this process. `secret` is at most 256 bytes.
platform::Result<void> hide_in_output(std::string_view secret);

// Waits, a second at most, until what this process wrote to the filtered streams has gone out:
// exit_now and fatal call it, since on Windows the filter ends with the process. Nothing to wait
// for on POSIX.
void flush_output_filter();

}  // namespace platform
