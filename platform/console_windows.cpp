#include "platform/console.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console_stream.h"
#include "platform/wide_text.h"

namespace platform {

void write_line_to(unsigned long which, std::string_view line) {
    HANDLE h = GetStdHandle(which);
    // A program of the GUI subsystem has no standard streams unless its starter gave some.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    std::string text(line);
    text += '\n';
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        // A console shows the bytes of WriteFile in its own code page; UTF-16 needs none.
        std::wstring wide_text = wide::from_utf8(text);
        DWORD done = 0;
        WriteConsoleW(h, wide_text.data(), static_cast<DWORD>(wide_text.size()), &done, nullptr);
        return;
    }
    // A pipe or a file gets UTF-8 bytes.
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
        p += done;
        left -= done;
    }
}

void flush_c_streams(unsigned long within_ms) {
    auto flush = [](void*) -> DWORD {
        std::fflush(nullptr);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 64 * 1024, flush, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return;  // nothing to flush with: what the streams hold is lost
    WaitForSingleObject(thread, within_ms);
    CloseHandle(thread);
}

void console_line(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // Whatever the C runtime still holds goes first, so the lines keep their order.
    std::fflush(stdout);
    write_line_to(STD_OUTPUT_HANDLE, console_text(line));
}

}  // namespace platform
