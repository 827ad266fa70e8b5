/*
 * Walks a Windows path text from its prefix through each component. It refuses the spellings that
 * reach a file under another name and leaves everything else to the scope's matching.
 */
#include "scope_path_form.h"

#include "platform/relative_path.h"

namespace shell::scope {
namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "~" followed by digits, up to the end or an extension: the short names the system makes.
bool is_short_name(std::string_view part) {
    for (std::size_t at = part.find('~'); at != std::string_view::npos; at = part.find('~', at + 1)) {
        std::size_t end = at + 1;
        while (end < part.size() && is_digit(part[end])) ++end;
        // Needs at least one digit after "~", followed by the end or a dot. "PROGRA~1" and
        // "SSH~1.PUB" count; "a~b" and "x~" do not.
        if (end > at + 1 && (end == part.size() || part[end] == '.')) return true;
    }
    return false;
}

}  // namespace

bool windows_form_refused(std::string_view path) {
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) return true;  // \\?\, \\.\ and shares
    if (path.starts_with("\\??\\")) return true;
    std::string_view rest = path;
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        // "C:" alone or "C:x" is relative to the drive's working folder. "C:\x" moves on past the
        // root.
        if (rest.size() == 2 || !is_sep(rest[2])) return true;  // relative to the drive's working folder
        rest.remove_prefix(3);
    }
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end])) ++end;
        std::string_view part = rest.substr(0, end);
        if (!part.empty() && (platform::windows_hostile_component(part) || is_short_name(part))) return true;
        // Skipping the separator as well lets doubled separators yield empty parts, which the
        // check above passes over.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return false;
}

}  // namespace shell::scope
