#include "platform/relative_path.h"

namespace platform {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_device_name(std::string_view part) {
    // The device is named by what comes before the first dot, trailing spaces ignored.
    auto stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string low;
    for (char c : stem) low += lower(c);
    for (std::string_view name : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (low == name) return true;
    if (!low.starts_with("com") && !low.starts_with("lpt")) return false;
    std::string_view number = std::string_view(low).substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Windows reserves the superscript digits one to three as well: U+00B9, U+00B2, U+00B3.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool windows_hostile_component(std::string_view part) {
    if (part.find(':') != std::string_view::npos) return true;
    // Windows drops trailing dots and spaces: "x." is written as "x", and ".. " is "..".
    if (part != "." && part != ".." && (part.ends_with('.') || part.ends_with(' '))) return true;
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
