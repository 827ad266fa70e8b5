#pragma once
// Wildcard patterns of the capability list: window labels, URL parts and file paths.

#include <string_view>

namespace shell::scope {

enum class GlobMode {
    text,          // "*" and "?" match any character; nothing is a separator
    posix_path,    // "/" separates; "*" and "?" stay inside one name, "**" crosses separators
    windows_path,  // as posix_path, with "\" and "/" both separators and ASCII case ignored
};

// Whether `text` matches `pattern` as a whole. In the path modes no wildcard matches a "." that
// begins a name, so hidden files and folders are reached only by patterns that spell them out.
// Patterns have no escapes and no character classes: the capability list needs neither.
bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode);

}  // namespace shell::scope
