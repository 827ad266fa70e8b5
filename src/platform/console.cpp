/*
 * Prints diagnostic lines to standard output, each with one fwrite and one flush.
 */
#include "platform/console.h"

#include <cstdio>
#include <string>

namespace platform {

void console_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform
