// Which entry names may be written, and where: never outside the storage folder.

#include <gtest/gtest.h>

#include <optional>

#include "launcher/update/update_path.h"
#include "lib/archive/entry_path.h"

namespace {

struct Case {
    std::string name;
    std::optional<std::string> path;  // nothing: skipped
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class EntryPath : public testing::TestWithParam<Case> {};

// The rules every platform shares, with the POSIX form of the result; Windows adds its own
// below.
TEST_P(EntryPath, StaysInsideTheFolderOrIsSkipped) {
    EXPECT_EQ(tl::contained_entry_path(GetParam().name, platform::PathStyle::posix), GetParam().path)
        << '"' << GetParam().name << '"';
    if (!GetParam().path) {
        EXPECT_EQ(tl::contained_entry_path(GetParam().name, platform::PathStyle::windows), std::nullopt);
    }
    // Without a style, the platform's own.
    EXPECT_EQ(tl::contained_entry_path(GetParam().name),
              tl::contained_entry_path(GetParam().name, platform::native_style));
}

INSTANTIATE_TEST_SUITE_P(
    Names, EntryPath,
    testing::Values(
        // Ordinary names; "\" separates on every platform.
        Case{"a.txt", "a.txt"}, Case{"dir/sub/a.txt", "dir/sub/a.txt"}, Case{"dir\\sub\\a.txt", "dir/sub/a.txt"},
        Case{"dir/", "dir"}, Case{"dir\\", "dir"}, Case{"a//b", "a/b"}, Case{"./a/./b", "a/b"},
        Case{"a/../x", "x"}, Case{"a/b/../../x", "x"}, Case{"a/..", ""}, Case{"..a/b..", "..a/b.."},
        Case{"ab:c", "ab:c"}, Case{"1:/x", "1:/x"},
        // Climbing out, at the end or on the way.
        Case{"..", std::nullopt}, Case{"../x", std::nullopt}, Case{"..\\x", std::nullopt},
        Case{"a/../../x", std::nullopt}, Case{"a\\..\\..\\x", std::nullopt}, Case{"a/../../a/x", std::nullopt},
        Case{"./../x", std::nullopt},
        // Absolute, drive, network and device forms, and a leading separator.
        Case{"/etc/passwd", std::nullopt}, Case{"\\x", std::nullopt}, Case{"C:\\x", std::nullopt},
        Case{"c:x", std::nullopt}, Case{"C:", std::nullopt}, Case{"//host/share/x", std::nullopt},
        Case{"\\\\host\\share\\x", std::nullopt}, Case{"\\\\?\\C:\\x", std::nullopt},
        Case{"\\\\.\\PhysicalDrive0", std::nullopt},
        // A file under the launcher's temporary form would be taken for a leftover; a folder of
        // that name, or a file of the common form, is an ordinary name.
        Case{"a/x.dat.tessaly-0123456789abcdef.tmp", std::nullopt},
        Case{"x.dat.tessaly-0123456789abcdef.tmp/", "x.dat.tessaly-0123456789abcdef.tmp"},
        Case{"a/x.dat.0123456789abcdef.tmp", "a/x.dat.0123456789abcdef.tmp"},
        // A NUL anywhere.
        Case{std::string("a\0b", 3), std::nullopt}, Case{std::string("ok.txt\0", 7), std::nullopt}));

// Windows would write these under another name than they show, or not as a file at all: the
// rules of update paths there, so the two kinds of path from outside are judged alike.
TEST(EntryPath, WindowsRulesSkipWhatUpdatePathsRefuse) {
    const std::string hostile[] = {
        ".. /evil", "..  /evil", "a/.. /.. /evil", "a\\.. \\.. \\evil", "... /evil", "a/.../x", "a/ . /x", ". /x",
        "CON", "con.txt", "a/NUL.txt", "a/Com1 .log", "lpt9", "a/conin$", "AUX.tar.gz",
        "a/b:c", "x.dat:stream", "a\\b:$DATA", "..a/b..", "a/x. /y", "COM0", "a/lpt\u00B3.txt",
    };
    for (const auto& name : hostile) {
        EXPECT_EQ(tl::contained_entry_path(name, platform::PathStyle::windows), std::nullopt) << '"' << name << '"';
        EXPECT_FALSE(tl::update_relative_path(name, platform::PathStyle::windows).ok()) << '"' << name << '"';
        // Elsewhere they are ordinary names that stay inside.
        EXPECT_TRUE(tl::contained_entry_path(name, platform::PathStyle::posix).has_value()) << '"' << name << '"';
    }
    const std::pair<std::string, std::string> kept[] = {
        {"dir/sub/a.txt", "dir\\sub\\a.txt"}, {"dir\\sub\\", "dir\\sub"}, {"a/../x", "x"}, {"./a/./b", "a\\b"},
        {"a/..", ""}, {"..a/b", "..a\\b"}, {"CONSOLE.dat", "CONSOLE.dat"}, {"a/com10", "a\\com10"},
        {".hidden", ".hidden"}, {"nul_not.txt", "nul_not.txt"},
    };
    for (const auto& [name, path] : kept)
        EXPECT_EQ(tl::contained_entry_path(name, platform::PathStyle::windows), path) << '"' << name << '"';
}

}  // namespace
