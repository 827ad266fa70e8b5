#pragma once
// Windows only, for the *_windows.cpp files: one line to a standard stream, as UTF-16 to a
// console and as UTF-8 bytes to a pipe or file. Not part of the platform interface.

#include <string_view>

namespace platform {

// `which` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE. Does nothing when the stream is missing.
void write_line_to(unsigned long which, std::string_view line);

}  // namespace platform
