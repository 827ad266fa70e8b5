/*
 * Turns the capability list's path patterns into physical, absolute patterns and matches
 * physically resolved paths against them. check_path is the entry point: it refuses empty or
 * malformed text and, on Windows, refused spellings, then resolves the path. It then builds a
 * PathMatcher whose constructor narrows the base folders with admitted_bases and expands every
 * allow and deny pattern once. A pattern that cannot be expanded is left out of its list.
 */
#include "scope_path.h"

#include "platform/paths.h"
#include "platform/physical_path.h"
#include "scope_path_form.h"

namespace shell::scope {

namespace fs = std::filesystem;

namespace {

constexpr bool windows_paths = platform::native_style == platform::PathStyle::windows;
constexpr GlobMode native_glob = windows_paths ? GlobMode::windows_path : GlobMode::posix_path;
constexpr std::string_view separators = windows_paths ? "/\\" : "/";

// Whether `folder` is `inner` or one of the folders that hold it, both physical.
bool is_or_holds(const fs::path& folder, const fs::path& inner) {
    auto f = folder.begin();
    auto i = inner.begin();
    // Stops at an empty name so that a trailing separator on folder ("/home/u/" ends in an empty
    // element) does not demand one in inner. For example, folder /home holds inner
    // /home/u/Downloads.
    for (; f != folder.end() && !f->empty(); ++f, ++i)
        if (i == inner.end() || *f != *i) return false;
    return true;
}

}  // namespace

platform::Result<fs::path> resolve_physical(const fs::path& p, LastLink last) {
    return platform::physical_path(p, last == LastLink::follow);
}

std::optional<std::string> path_pattern_of(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        auto it = value.find("path");
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> expand_path_pattern(std::string_view pattern, const BaseDirs& dirs) {
    std::string text(pattern);
    if (!text.empty() && text[0] == '$') {
        static constexpr std::pair<std::string_view, fs::path BaseDirs::*> vars[] = {
            {"$HOME", &BaseDirs::home},
            {"$APPDATA", &BaseDirs::app_data},
            {"$DOWNLOAD", &BaseDirs::download},
            {"$TEMP", &BaseDirs::temp},
        };
        bool known = false;
        for (const auto& [name, member] : vars) {
            // The variable must end the text or be followed by a separator, so "$HOMEX/..." is not
            // read as "$HOME".
            bool ends_here = text.size() == name.size() || text[name.size()] == '/' || text[name.size()] == '\\';
            if (text.starts_with(name) && ends_here) {
                const fs::path& base = dirs.*member;
                // An empty base, such as one emptied by admitted_bases, drops the whole pattern.
                if (base.empty()) return std::nullopt;
                text = platform::to_text(base) + text.substr(name.size());
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    if (!platform::from_text(text).is_absolute()) return std::nullopt;

    // Resolve the fixed folders before the first wildcard the way paths are resolved, so a base
    // folder reached through a link (a /tmp that is a link, a home on another mount) still matches.
    std::size_t wild = text.find_first_of("*?");
    std::string fixed = text.substr(0, wild);
    std::size_t cut = wild == std::string::npos ? text.size() : fixed.find_last_of(separators);
    if (cut == std::string::npos || cut == 0) return text;
    auto resolved = resolve_physical(platform::from_text(text.substr(0, cut)));
    if (!resolved) return std::nullopt;
    std::string head = platform::to_text(*resolved);
    std::string tail = text.substr(cut);
    auto is_separator = [](char c) { return separators.find(c) != std::string_view::npos; };
    // Drops the doubled separator where a resolved root such as "/" meets a tail that starts with
    // one.
    if (!head.empty() && is_separator(head.back()) && !tail.empty() && is_separator(tail.front())) head.pop_back();
    return head + tail;
}

BaseDirs admitted_bases(const BaseDirs& dirs) {
    BaseDirs out = dirs;
    if (dirs.home.empty()) return out;
    auto home = resolve_physical(dirs.home);
    for (fs::path BaseDirs::*member : {&BaseDirs::app_data, &BaseDirs::download, &BaseDirs::temp}) {
        fs::path& base = out.*member;
        if (base.empty()) continue;
        auto physical = resolve_physical(base);
        // A base that is the home folder or one of its parents is emptied. So is every base when
        // home or that base cannot be resolved.
        if (!home || !physical || is_or_holds(*physical, *home)) base.clear();
    }
    return out;
}

PathMatcher::PathMatcher(const CallScopes& scopes, const BaseDirs& given) {
    const BaseDirs dirs = admitted_bases(given);
    auto expand_all = [&](const std::vector<nlohmann::json>& list, std::vector<std::string>& out) {
        for (const auto& value : list) {
            auto pattern = path_pattern_of(value);
            if (!pattern) continue;
            if (auto expanded = expand_path_pattern(*pattern, dirs)) out.push_back(std::move(*expanded));
        }
    };
    expand_all(scopes.allow, m_allow);
    expand_all(scopes.deny, m_deny);
}

bool PathMatcher::allows(const fs::path& physical) const {
    const std::string text = platform::to_text(physical);
    auto any_match = [&](const std::vector<std::string>& patterns) {
        for (const auto& pattern : patterns)
            if (glob_match(pattern, text, native_glob)) return true;
        return false;
    };
    // Deny wins over allow, and an empty allow list admits nothing.
    return any_match(m_allow) && !any_match(m_deny);
}

platform::Result<fs::path> check_path(const CallScopes& scopes, const BaseDirs& dirs, std::string_view path, LastLink last) {
    auto forbidden = [&] { return platform::err("forbidden path: " + std::string(path)); };
    if (path.empty() || !platform::check_path_text(path)) return forbidden();
    if (platform::native_style == platform::PathStyle::windows && windows_form_refused(path)) return forbidden();
    auto resolved = resolve_physical(platform::from_text(path), last);
    if (!resolved) return platform::err("forbidden path: " + std::string(path) + " (" + resolved.error() + ")");
    // The matcher is built for each call, so base folders and their links are resolved again each
    // time.
    if (!PathMatcher(scopes, dirs).allows(*resolved)) return forbidden();
    return *resolved;
}

}  // namespace shell::scope
