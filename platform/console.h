#pragma once
// The back end's console lines on standard output.

#include <string_view>

namespace platform {

// Writes `line` and a line break as one unit and flushes, so lines from several threads never
// interleave and a crash loses none that were written.
void console_line(std::string_view line);

}  // namespace platform
