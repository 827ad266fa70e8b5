#include "platform/output_filter.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/console_stream.h"
#include "platform/output_filter_stream.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Windows has no fork, so the filter is a thread of this process: one per stream, reading the
// pipe that the stream now is and writing to the handle it was. What a crash leaves unread in
// the pipe is lost with the process; exit_now drains it first (flush_output_filter).
struct FilteredStream {
    HANDLE read = nullptr;
    filter::Stream stream;
    std::atomic<bool> busy{false};
};

// Process-wide: installed once, for the life of the process.
FilteredStream g_streams[2];
filter::Secret g_secret;
std::atomic<bool> g_installed{false};

bool write_handle(std::intptr_t out, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(out), data, static_cast<DWORD>(size), &done, nullptr) || done == 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

void run(FilteredStream& fs) {
    static thread_local char data[filter::max_read];
    for (;;) {
        DWORD n = 0;
        bool ok = ReadFile(fs.read, data, sizeof data, &n, nullptr) != 0;
        fs.busy = true;
        filter::pass(fs.stream, data, ok ? n : 0, g_secret, !ok);
        fs.busy = false;
        if (!ok) return;  // every writer has closed the pipe
    }
}

platform::Result<void> install(int index, DWORD which) {
    HANDLE ours = GetStdHandle(which);
    if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return {};  // nothing to keep it from
    // The filter's own copy: the C runtime closes the handle of its descriptor when that is
    // pointed at the pipe below.
    HANDLE original = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &original, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return platform::err("output filter: " + wide::last_error_text());
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
        CloseHandle(original);
        return platform::err("output filter: " + wide::last_error_text());
    }
    // The C runtime's descriptor of the stream takes its own copy of the pipe's end, so that
    // printf and the standard streams go through the filter as well as WriteFile.
    HANDLE crt_copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), write, GetCurrentProcess(), &crt_copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        for (HANDLE h : {original, read, write}) CloseHandle(h);
        return platform::err("output filter: " + wide::last_error_text());
    }
    auto& fs = g_streams[index];
    fs.read = read;
    fs.stream.out = reinterpret_cast<std::intptr_t>(original);
    fs.stream.write = write_handle;
    std::fflush(index == 0 ? stdout : stderr);
    // Started processes get the pipe: they inherit a copy of our standard handles.
    SetStdHandle(which, write);
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(crt_copy), _O_WRONLY | _O_BINARY);
    if (fd >= 0) {
        _dup2(fd, index + 1);
        _close(fd);
    } else {
        CloseHandle(crt_copy);
    }
    std::thread([&fs] { run(fs); }).detach();
    return {};
}

}  // namespace

platform::Result<void> hide_in_output(std::string_view secret) {
    if (secret.empty() || secret.size() > filter::max_secret) return platform::err("output filter: bad secret size");
    if (g_installed.exchange(true)) return platform::err("output filter: already installed");
    std::memcpy(g_secret.text, secret.data(), secret.size());
    g_secret.size = secret.size();
    if (auto out = install(0, STD_OUTPUT_HANDLE); !out) return out;
    return install(1, STD_ERROR_HANDLE);
}

void flush_output_filter() {
    if (!g_installed) return;
    flush_c_streams(500);
    // A second at most: the threads forward what the pipes hold, then nothing is in flight.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& fs : g_streams) {
        if (fs.read == nullptr) continue;
        // Idle twice in a row: a read that has just returned has had time to mark itself busy.
        for (int idle = 0; idle < 2 && std::chrono::steady_clock::now() < until;) {
            DWORD waiting = 0;
            bool empty = PeekNamedPipe(fs.read, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0;
            idle = empty && !fs.busy ? idle + 1 : 0;
            Sleep(1);
        }
    }
}

}  // namespace platform
