#pragma once
// Shared by output_filter_posix.cpp and output_filter_windows.cpp: the replacement of the secret
// in one stream, whatever its reads split. Not part of the platform interface. It allocates
// nothing, so the POSIX filter may run it in a process forked from a threaded one.

#include <cstddef>
#include <cstdint>

namespace platform::filter {

inline constexpr std::size_t max_secret = 256;
// The most that one pass takes.
inline constexpr std::size_t max_read = 65536;

struct Secret {
    char text[max_secret];
    std::size_t size;
};

// Writes all of `data` to `out` (a descriptor, or a handle on Windows); false when it cannot.
using Writer = bool (*)(std::intptr_t out, const char* data, std::size_t size);

// One stream: bytes that might begin the secret wait in `held` until the next read shows
// whether they do, so a secret split across two writes is still caught. Nothing else waits,
// so a finished line goes out at once.
struct Stream {
    std::intptr_t out = -1;
    Writer write = nullptr;
    char held[max_secret];
    std::size_t held_size = 0;
};

// Passes `size` (at most max_read) bytes read from the stream on to its output with the secret
// replaced by "…"; `last` when the stream has ended, which lets the held bytes go too.
void pass(Stream& st, const char* data, std::size_t size, const Secret& s, bool last);

}  // namespace platform::filter
