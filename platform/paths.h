#pragma once
// Path text rules. The launcher's packages and the page speak Windows paths; on this platform
// the same rules run with "/" as the separator. The Windows forms stay pure functions so they
// are tested everywhere.

#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace platform {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle native_style = PathStyle::windows;
#else
inline constexpr PathStyle native_style = PathStyle::posix;
#endif

// Joins a folder text and a name: a separator goes between them unless the folder is empty,
// already ends with a separator, or (Windows) is a bare drive such as "C:". An empty folder
// gives the bare name, relative to the working directory.
std::string join(std::string_view folder, std::string_view name, PathStyle style = native_style);

// The rest of `path` below the folder `root`, without the separators that lead it ("" for the
// folder itself); nothing when `path` does not lie in `root` (compared as text, at a separator).
std::optional<std::string> text_below(std::string_view path, std::string_view root, PathStyle style = native_style);

// Every text from outside (the page, a server, an archive) passes here before it becomes a path.
// A NUL fails with "path contains a NUL character": the system calls would take it as the end
// of the text and act on a shorter path than the one checked.
platform::Result<void> check_path_text(std::string_view text);

// The path as UTF-8 text; invalid units become U+FFFD. For showing a path; never throws, unlike
// path::string() on Windows.
std::string to_text(const std::filesystem::path& p);

// The path as the text that the functions taking a path text (file_io.h, process.h) act on,
// exactly: on POSIX its own bytes; on Windows its UTF-8 form, and a name holding an unpaired
// surrogate, which has none, fails with "path is not valid Unicode" rather than naming
// another file.
platform::Result<std::string> to_exact_text(const std::filesystem::path& p);

// The bytes as UTF-8 text: valid sequences kept, every other byte becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path from UTF-8 text.
std::filesystem::path from_text(std::string_view text);

}  // namespace platform
