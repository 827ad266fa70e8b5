#pragma once
// The back end's diagnostics: one line each on standard output, never shown to the page.

#include <string_view>

namespace platform {

// Writes `line` and a line break as one piece and flushes, so lines from threads never mix.
void console_line(std::string_view line);

}  // namespace platform
