#pragma once
// The back end's console lines on standard output.

#include <string>
#include <string_view>

namespace platform {

// Writes `line` and a line break as one unit and flushes, so lines from several threads never
// interleave and a crash loses none that were written. The line passes console_text first.
void console_line(std::string_view line);

// `text` with every character that a terminal would act on written out instead, so a server's
// or a page's text in a console line cannot move the cursor, retitle the window or forge a line:
// C0 controls but the tab, and DEL, as "\x1b"; C1 controls (U+0080 to U+009F) as "\u009b"; a
// byte that is not part of valid UTF-8 as "\x9b" (some terminals take a lone C1 byte as the
// control itself). Everything else, accented letters and emoji included, is kept as it is.
std::string console_text(std::string_view text);

}  // namespace platform
