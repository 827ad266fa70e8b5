/*
 * Writes each console line to standard output under one process-wide lock, escaping it before the
 * lock is taken.
 */
#include "platform/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

void console_line(std::string_view line) {
    static std::mutex mutex;
    std::string text = console_text(line);
    text += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform
