// Wildcard matching of labels, URL parts and paths, including the capability list's own patterns.

#include <gtest/gtest.h>

#include "scope_glob.h"

using shell::scope::glob_match;
using shell::scope::GlobMode;

namespace {

struct Case {
    const char* pattern;
    const char* text;
    GlobMode mode;
    bool matches;
};

constexpr Case cases[] = {
    // labels: a pattern without wildcards is an exact comparison
    {"main", "main", GlobMode::text, true},
    {"main", "Main", GlobMode::text, false},
    {"main", "main2", GlobMode::text, false},
    {"main", "", GlobMode::text, false},
    {"main*", "main-2", GlobMode::text, true},
    {"m?in", "main", GlobMode::text, true},
    {"*", "", GlobMode::text, true},
    // URL paths: "*" crosses "/" there
    {"/*", "/", GlobMode::text, true},
    {"/*", "/updates/a/b.json", GlobMode::text, true},
    {"/updates/*", "/other/x", GlobMode::text, false},
    // POSIX paths
    {"/home/u/**", "/home/u/a", GlobMode::posix_path, true},
    {"/home/u/**", "/home/u/a/b/c.mp4", GlobMode::posix_path, true},
    {"/home/u/**", "/home/u", GlobMode::posix_path, false},
    {"/home/u/**", "/home/user/a", GlobMode::posix_path, false},
    {"/home/u/**", "/home/u2/a", GlobMode::posix_path, false},
    {"/home/u/*", "/home/u/a", GlobMode::posix_path, true},
    {"/home/u/*", "/home/u/a/b", GlobMode::posix_path, false},
    {"/home/u/?", "/home/u/a", GlobMode::posix_path, true},
    {"/home/u/?", "/home/u/ab", GlobMode::posix_path, false},
    {"/home/u/**/x", "/home/u/x", GlobMode::posix_path, false},
    {"/home/u/**/x", "/home/u/a/b/x", GlobMode::posix_path, true},
    {"/home/u/**", "/home/u/.ssh/id_rsa", GlobMode::posix_path, false},
    {"/home/u/**", "/home/u/a/.hidden", GlobMode::posix_path, false},
    {"/home/u/**", "/home/u/a.b/c", GlobMode::posix_path, true},
    {"/home/u/.local/share/app/**", "/home/u/.local/share/app/assets/x", GlobMode::posix_path, true},
    {"/home/u/**", "/HOME/u/a", GlobMode::posix_path, false},
    {"/home/u/**", "/home/u\\..\\x", GlobMode::posix_path, false},    // "\" is a plain character here,
    {"/home/u/**", "/home/u/a\\..\\..\\x", GlobMode::posix_path, true},  // so this is one name inside u
    // the capability list's drive patterns, on Windows and here
    {"C:\\**", "C:\\KrellVD\\valdrune.zip", GlobMode::windows_path, true},
    {"C:\\**", "c:/KrellVD/element", GlobMode::windows_path, true},
    {"C:\\**", "C:\\", GlobMode::windows_path, true},
    {"G:\\**", "H:\\KrellVD\\valdrune.zip", GlobMode::windows_path, false},
    {"C:\\**", "/work/C:\\KrellVD\\valdrune.zip", GlobMode::posix_path, false},  // resolved paths start at "/"
    {"C:\\Users\\A\\AppData\\Roaming\\com.quillmoor\\**", "c:\\users\\a\\appdata\\roaming\\COM.QUILLMOOR\\x",
     GlobMode::windows_path, true},
    // many stars stay linear and correct
    {"/**/**/**/**/**/**/**/**/z", "/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", GlobMode::posix_path, false},
    {"***", "abc", GlobMode::text, true},
};

TEST(GlobMatch, Table) {
    for (const auto& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text, c.mode), c.matches)
            << "pattern " << c.pattern << " text " << c.text << " mode " << static_cast<int>(c.mode);
    }
}

}  // namespace
