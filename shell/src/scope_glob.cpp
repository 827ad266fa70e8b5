#include "scope_glob.h"

#include <vector>

namespace shell::scope {

namespace {

bool is_separator(char c, GlobMode mode) {
    return (mode != GlobMode::text && c == '/') || (mode == GlobMode::windows_path && c == '\\');
}

char fold(char c, GlobMode mode) {
    return mode == GlobMode::windows_path && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_char(char p, char t, GlobMode mode) {
    if (is_separator(p, mode) && is_separator(t, mode)) return true;
    return fold(p, mode) == fold(t, mode);
}

}  // namespace

// fnmatch() has no "**" and cannot fold case the Windows way, so the matcher is ours: a table of
// "pattern from i matches text from j", filled backwards, linear in pattern × text.
bool glob_match(std::string_view pattern, std::string_view text, GlobMode mode) {
    const std::size_t n = pattern.size();
    const std::size_t m = text.size();
    auto consumable = [&](std::size_t j, bool crosses) {
        if (is_separator(text[j], mode)) return crosses;
        bool name_start = j == 0 || is_separator(text[j - 1], mode);
        return !(mode != GlobMode::text && name_start && text[j] == '.');
    };

    // rows[i][j]: pattern from i matches text from j. Patterns are short, so (n + 1) × (m + 1)
    // cells stay small even for the longest path.
    std::vector<std::vector<char>> rows(n + 1, std::vector<char>(m + 1, 0));
    rows[n][m] = 1;
    for (std::size_t ii = n; ii-- > 0;) {
        auto& row = rows[ii];
        char pc = pattern[ii];
        bool double_star = pc == '*' && ii + 1 < n && pattern[ii + 1] == '*';
        for (std::size_t j = m + 1; j-- > 0;) {
            bool more = j < m;
            bool ok;
            if (double_star) {
                ok = rows[ii + 2][j] || (more && consumable(j, true) && row[j + 1]);
            } else if (pc == '*') {
                ok = rows[ii + 1][j] || (more && consumable(j, mode == GlobMode::text) && row[j + 1]);
            } else if (pc == '?') {
                ok = more && consumable(j, mode == GlobMode::text) && rows[ii + 1][j + 1];
            } else {
                ok = more && same_char(pc, text[j], mode) && rows[ii + 1][j + 1];
            }
            row[j] = ok ? 1 : 0;
        }
    }
    return rows[0][0] != 0;
}

}  // namespace shell::scope
