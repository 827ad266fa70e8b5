#pragma once
// Windows only, for the *_windows.cpp files: texts are UTF-8 inside the program and UTF-16 at
// the wide-character API. Not part of the platform interface.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::wide {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring from_utf8(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

// Whether the UTF-16 text is valid Unicode (no unpaired surrogate).
bool is_valid(std::wstring_view text);

// A path for the API, which reads a NUL as the end of the text: a path holding one is refused
// instead of naming a shorter one. A full path (a drive and its root, or a share) is given in its
// long form, \\?\C:\... or \\?\UNC\server\share\..., normalised first as the system would, so that
// folders past 248 and files past 260 characters work; a relative path, one relative to a
// drive's working folder ("C:x") and one already in the \\?\ or \\.\ form stay as they are.
platform::Result<std::wstring> api_path(const std::filesystem::path& p);

// The system's error text for the calling thread's last error.
std::string last_error_text();

}  // namespace platform::wide
