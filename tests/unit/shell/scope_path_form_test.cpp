// The Windows spellings of a path that the fs scope refuses: each hostile form is refused where
// its plain form is, and where its plain form is allowed too, since it may reach another file
// than the one matched. Judged as the scope does on Windows: the form first, then the patterns.

#include <gtest/gtest.h>

#include <string>

#include "scope_glob.h"
#include "scope_path_form.h"

using shell::scope::glob_match;
using shell::scope::GlobMode;
using shell::scope::windows_form_refused;

namespace {

// The capability list's drive patterns, and a home folder as $HOME/** expands on Windows.
bool allowed(const std::string& path) {
    if (windows_form_refused(path)) return false;
    for (const char* pattern : {"C:\\**", "D:\\**", "E:\\**", "F:\\**", "G:\\**", "H:\\Users\\Jos\u00E9\\**"})
        if (glob_match(pattern, path, GlobMode::windows_path)) return true;
    return false;
}

struct Case {
    std::string plain;                // an ordinary spelling, and whether the scope allows it
    bool plain_allowed;
    std::vector<std::string> forms;  // other spellings of it, each refused
};

TEST(WindowsPathForms, EachIsRefusedWhereItsPlainFormIsAndBesideAnAllowedOne) {
    const std::vector<Case> cases = {
        // drive letters and their case
        {"C:\\KrellVD\\valdrune.zip", true, {"C:KrellVD\\valdrune.zip", "c:valdrune.zip"}},
        {"c:/krellvd/Element/x.dat", true, {}},
        {"I:\\KrellVD\\valdrune.zip", false, {"i:\\KrellVD\\valdrune.zip", "I:KrellVD\\valdrune.zip"}},
        // device and verbatim prefixes, with either separator
        {"C:\\Windows\\System32\\x.dll", true,
         {"\\\\?\\C:\\Windows\\System32\\x.dll", "\\\\.\\C:\\Windows\\System32\\x.dll", "//?/C:/Windows/System32/x.dll",
          "//./C:/Windows/System32/x.dll", "\\??\\C:\\Windows\\System32\\x.dll", "\\\\.\\PhysicalDrive0"}},
        {"I:\\x", false, {"\\\\?\\I:\\x", "\\\\.\\I:\\x", "\\\\?\\i:\\x"}},
        // shares
        {"I:\\jogos\\x.dat", false,
         {"\\\\server\\share\\jogos\\x.dat", "//server/share/jogos/x.dat", "\\\\?\\UNC\\server\\share\\jogos\\x.dat",
          "\\\\127.0.0.1\\c$\\x.dat", "\\\\localhost\\C$\\KrellVD\\valdrune.zip"}},
        // 8.3 short names: SSH~1 may be ".ssh", which no wildcard matches
        {"C:\\Users\\A\\.ssh\\id_rsa", false, {"C:\\Users\\A\\SSH~1\\id_rsa", "C:\\Users\\A\\ssh~12\\id_rsa"}},
        {"H:\\Users\\Jos\u00E9\\.config\\x", false, {"H:\\Users\\Jos\u00E9\\CONFIG~1\\x", "H:\\Users\\JOS~1\\.config\\x"}},
        {"C:\\Program Files\\x.exe", true, {"C:\\PROGRA~1\\x.exe", "C:\\Program Files\\X~1.EXE"}},
        // alternate data streams
        {"C:\\KrellVD\\valdrune.zip", true,
         {"C:\\KrellVD\\valdrune.zip::$DATA", "C:\\KrellVD\\valdrune.zip:stream", "C:\\KrellVD\\valdrune.zip:s:$DATA",
          "C:\\KrellVD:x\\valdrune.zip"}},
        {"C:\\Users\\A\\.ssh", false, {"C:\\Users\\A\\.ssh::$INDEX_ALLOCATION", "C:\\Users\\A\\.ssh:x"}},
        // trailing dots and spaces, which Windows drops
        {"C:\\KrellVD\\element\\x.dat", true,
         {"C:\\KrellVD\\element\\x.dat.", "C:\\KrellVD\\element\\x.dat ", "C:\\KrellVD\\element.\\x.dat",
          "C:\\KrellVD\\element . \\x.dat", "C:\\KrellVD\\... \\x.dat"}},
        // device names
        {"C:\\KrellVD\\x", true, {"C:\\KrellVD\\NUL", "C:\\KrellVD\\con.txt", "C:\\KrellVD\\COM1", "C:\\KrellVD\\lpt\u00B9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowed(c.plain), c.plain_allowed) << c.plain;
        for (const auto& form : c.forms) EXPECT_FALSE(allowed(form)) << form << " (a form of " << c.plain << ")";
    }
}

TEST(WindowsPathForms, OrdinaryPathsPass) {
    for (std::string path : {"C:\\KrellVD\\valdrune.zip", "C:/KrellVD/element/../x", "C:\\", "D:\\Jogos [PT-BR]\\KrellVD",
                             "C:\\Users\\Jos\u00E9 Gon\u00E7alves\\AppData\\Roaming\\com.quillmoor\\assets\\v.mp4",
                             "C:\\KrellVD\\..\\x", "C:\\KrellVD\\.\\x", "C:\\a~b\\x~", "C:\\v~1x\\x", "C:\\KrellVD\\\\x",
                             "\\KrellVD\\x", "relative\\x"})
        EXPECT_FALSE(windows_form_refused(path)) << path;
}

}  // namespace
