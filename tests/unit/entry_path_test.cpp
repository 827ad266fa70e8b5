// Which entry names may be written, and where: never outside the storage folder.

#include <gtest/gtest.h>

#include <optional>

#include "lib/entry_path.h"

namespace {

struct Case {
    std::string name;
    std::optional<std::string> path;  // nothing: skipped
};

class EntryPath : public testing::TestWithParam<Case> {};

TEST_P(EntryPath, StaysInsideTheFolderOrIsSkipped) {
    EXPECT_EQ(tl::contained_entry_path(GetParam().name), GetParam().path) << '"' << GetParam().name << '"';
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
        // A NUL anywhere.
        Case{std::string("a\0b", 3), std::nullopt}, Case{std::string("ok.txt\0", 7), std::nullopt}));

}  // namespace
