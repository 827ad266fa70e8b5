/*
 * Splits an archive entry name on either slash, drops empty and "." components, resolves each ".."
 * against the components kept so far, and rejoins what remains with the style's separator. A
 * refusal returns nothing rather than an error text, so the caller simply skips the entry.
 */
#include "lib/archive/entry_path.h"

#include <vector>

#include "platform/paths.h"
#include "platform/placed_files.h"
#include "platform/relative_path.h"

namespace tl {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> contained_entry_path(std::string_view name, platform::PathStyle style) {
    if (!platform::check_path_text(name)) return std::nullopt;
    if (!name.empty() && is_separator(name.front())) return std::nullopt;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop also runs at start == size, so a trailing separator or an empty name yields one
    // last empty part, which is skipped. Example: "a/../b/" gives a, pop, b, then empty, so the
    // result is "b".
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (style == platform::PathStyle::windows && platform::windows_hostile_component(part)) return std::nullopt;
        if (part == "..") {
            // A ".." with nothing left to pop would climb above the folder, as in "../x" or
            // "a/../../x".
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // A file under a temporary file's name would be taken for a killed write's leftover.
    if (!name.empty() && !is_separator(name.back()) && !parts.empty() && platform::is_temporary_name(parts.back()))
        return std::nullopt;

    std::string out;
    // The first kept part is copied as is, and each later one is joined after it. No kept parts
    // leaves the empty string that stands for the folder itself.
    for (auto part : parts) out = out.empty() ? std::string(part) : platform::join(out, part, style);
    return out;
}

}  // namespace tl
