#pragma once
// Windows only, for the *_windows.cpp files: one line to a standard stream, as UTF-16 to a
// console and as UTF-8 bytes to a pipe or file. Not part of the platform interface.

#include <string_view>

namespace platform {

// `which` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE. Does nothing when the stream is missing.
void write_line_to(unsigned long which, std::string_view line);

// Flushes what the C runtime holds for its output streams, waiting at most `within_ms`. A
// stream is flushed under its lock, which another thread may hold for ever (blocked on a full
// pipe, or ended by the process's end while it wrote): the flush then runs on a thread of its
// own and the caller goes on without it.
void flush_c_streams(unsigned long within_ms);

}  // namespace platform
