#include "platform/relative_path.h"

namespace platform {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool only_dots_and_spaces(std::string_view part) {
    return part.find_first_not_of(". ") == std::string_view::npos;
}

bool is_device_name(std::string_view part) {
    // The device is named by what comes before the first dot, trailing spaces ignored.
    auto stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string low;
    for (char c : stem) low += lower(c);
    for (std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (low == name) return true;
    if (low.size() == 4 && (low.starts_with("com") || low.starts_with("lpt")) && low[3] >= '1' && low[3] <= '9')
        return true;
    return false;
}

}  // namespace

bool windows_hostile_component(std::string_view part) {
    if (part.find(':') != std::string_view::npos) return true;
    if (!part.empty() && part != "." && part != ".." && only_dots_and_spaces(part)) return true;
    return is_device_name(part);
}

bool stays_inside(std::string_view rel, PathStyle style) {
    if (rel.empty() || rel.front() == '/' || !check_path_text(rel)) return false;
    if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':') return false;
    std::size_t start = 0;
    for (;;) {
        auto end = rel.find('/', start);
        auto part = rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") return false;
        if (style == PathStyle::windows && (part.find('\\') != std::string_view::npos || windows_hostile_component(part)))
            return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace platform
