/*
 * Works on path text only, in a POSIX or Windows style chosen per call, and touches no disk except
 * to read the working directory. Every function starts from split, which cuts a path into a root,
 * rewritten with the style's separator, and the rest, read as names between runs of separators.
 * path_normalize folds "." and ".." over those names and rebuilds the text from the root.
 * path_join and path_resolve_from first build one string and then hand it to path_normalize.
 */
#include "services/path_text.h"

#include <filesystem>

namespace shell::services {

namespace {

bool is_sep(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char sep_of(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A path split into its root and the rest. The root is "" (relative), the separator alone
// (rooted), or on Windows a drive ("C:" relative to its working folder, "C:\" absolute) or a
// share ("\\server\share\", absolute).
struct Split {
    // Rebuilt with the style's separator, so on Windows "C:/x" gives "C:\" and "//srv/sh/x" gives
    // "\\srv\sh\".
    std::string root;
    bool absolute = false;
    // A view into the caller's text, so it must not outlive that text.
    std::string_view rest;
};

Split split(std::string_view p, PathStyle style) {
    Split s;
    const char sep = sep_of(style);
    if (style == PathStyle::windows) {
        if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') {
            s.root = std::string(p.substr(0, 2));
            p.remove_prefix(2);
            if (!p.empty() && is_sep(p[0], style)) {
                // Only a drive followed by a separator is absolute; "C:x" keeps the root "C:" and
                // stays relative to that drive's folder.
                s.root += sep;
                s.absolute = true;
            }
        } else if (p.size() >= 2 && is_sep(p[0], style) && is_sep(p[1], style)) {
            // \\server\share: the two names belong to the root.
            std::size_t at = 2;
            // The first pass takes the server behind two separators and the second takes the share
            // behind one; runs of separators are skipped, so "\\\srv\\sh" still gives "\\srv\sh\".
            for (int names = 0; names < 2; ++names) {
                while (at < p.size() && is_sep(p[at], style)) ++at;
                std::size_t end = at;
                while (end < p.size() && !is_sep(p[end], style)) ++end;
                s.root += sep;
                if (names == 0) s.root += sep;
                s.root += std::string(p.substr(at, end - at));
                at = end;
            }
            s.root += sep;
            s.absolute = true;
            p.remove_prefix(at);
        } else if (!p.empty() && is_sep(p[0], style)) {
            // On Windows a lone leading separator is rooted but not absolute.
            s.root = std::string(1, sep);
        }
    } else if (!p.empty() && p[0] == '/') {
        s.root.push_back('/');
        s.absolute = true;
    }
    while (!p.empty() && is_sep(p[0], style)) p.remove_prefix(1);
    s.rest = p;
    return s;
}

std::vector<std::string_view> names_of(std::string_view rest, PathStyle style) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !is_sep(rest[end], style)) ++end;
        // Empty names from doubled or trailing separators are skipped, so "a//b/" gives "a" and
        // "b".
        if (end > at) out.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The root alone, without the trailing separator that a share's root carries inside.
bool is_only_root(std::string_view p, PathStyle style) {
    Split s = split(p, style);
    return !s.root.empty() && s.rest.empty();
}

std::string_view strip_trailing(std::string_view p, PathStyle style) {
    while (p.size() > 1 && is_sep(p.back(), style) && !is_only_root(p, style)) p.remove_suffix(1);
    return p;
}

// Where the last name of `p` starts (after the root and the last separator).
std::size_t last_name_at(std::string_view p, PathStyle style) {
    Split s = split(p, style);
    // rest is a view into p, so the difference is where the root and its separators end; for
    // "/a/b" that is 1, and the result is 3, where "b" starts.
    std::size_t root_end = p.size() - s.rest.size();
    std::size_t at = p.size();
    while (at > root_end && !is_sep(p[at - 1], style)) --at;
    return at;
}

}  // namespace

std::string path_normalize(std::string_view path, PathStyle style) {
    if (path.empty()) return ".";
    Split s = split(path, style);
    std::vector<std::string_view> out;
    for (std::string_view name : names_of(s.rest, style)) {
        if (name == ".") continue;
        if (name == "..") {
            // A ".." cancels the previous name unless that name is itself ".."; otherwise it is
            // kept when relative, so "a/../../b" gives "../b", while "/../x" gives "/x".
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
                continue;
            }
            if (!s.root.empty() && is_sep(s.root.back(), style)) continue;  // nothing above a root
        }
        out.push_back(name);
    }
    std::string text = s.root;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0) text += sep_of(style);
        text += out[i];
    }
    // A relative path that folds to nothing, such as "a/..", gives ".".
    return text.empty() ? "." : text;
}

std::string path_join(const std::vector<std::string>& parts, PathStyle style) {
    std::string joined;
    for (const auto& part : parts) {
        // Empty parts add no separator, and normalising merges doubled ones, so "a" and "/b" give
        // "a/b".
        if (part.empty()) continue;
        if (!joined.empty()) joined += sep_of(style);
        joined += part;
    }
    return path_normalize(joined, style);
}

std::string path_resolve_from(std::string_view cwd, const std::vector<std::string>& parts, PathStyle style) {
    std::string out(cwd);
    for (const auto& part : parts) {
        if (part.empty()) continue;
        Split s = split(part, style);
        if (s.absolute) {
            out = part;
        } else if (!s.root.empty() && s.root.size() == 1) {
            out = split(out, style).root;  // "\x" on Windows: the drive before it, then x
            if (out.empty() || !is_sep(out.back(), style)) out += sep_of(style);
            out += s.rest;
        } else {
            out += sep_of(style);
            out += part;
        }
    }
    return path_normalize(out, style);
}

std::string path_resolve(const std::vector<std::string>& parts, PathStyle style) {
    std::error_code ec;
    return path_resolve_from(platform::to_text(std::filesystem::current_path(ec)), parts, style);
}

std::string path_basename(std::string_view path, std::string_view ext, PathStyle style) {
    std::string_view p = strip_trailing(path, style);
    std::string_view name = p.substr(last_name_at(p, style));
    // A bare root has no name, so "/" and "C:\" give "".
    if (is_only_root(p, style)) return "";
    // The suffix goes only from a longer name: "a/b.txt" with ".txt" gives "b", but ".txt" stays
    // ".txt".
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string path_dirname(std::string_view path, PathStyle style) {
    std::string_view p = strip_trailing(path, style);
    if (p.empty()) return ".";
    if (is_only_root(p, style)) return std::string(p);
    std::size_t at = last_name_at(p, style);
    // Separators before the last name are stripped, so "a//b" gives "a", while "/a" keeps "/"
    // because strip_trailing never shortens a root.
    std::string_view dir = strip_trailing(p.substr(0, at), style);
    if (dir.empty()) return ".";
    return std::string(dir);
}

std::string path_extname(std::string_view path, PathStyle style) {
    std::string name = path_basename(path, {}, style);
    auto dot = name.find_last_of('.');
    // A dot at 0 marks a hidden name, not an extension: ".bashrc" gives "", "a.tar.gz" gives ".gz"
    // and "a." gives ".".
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

// "C:x" and "\x" are not absolute on Windows.
bool path_is_absolute(std::string_view path, PathStyle style) { return split(path, style).absolute; }

}  // namespace shell::services
