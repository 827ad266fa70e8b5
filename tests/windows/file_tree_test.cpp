// A folder tree removed on Windows: what Windows keeps from deletion (read-only, hidden and
// system attributes, on files and folders), names that only the file system's own form reaches
// (a trailing dot, a device name), and links that are removed as themselves, never entered.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_tree.h"
#include "support/links.h"
#include "win_test_support.h"

namespace fs = std::filesystem;

namespace {

// The \\?\ form, which the system takes as written: "x." and "con" are then names of their own.
std::wstring verbatim(const fs::path& p) { return L"\\\\?\\" + p.native(); }

TEST(FileTree, RemovesWhatWindowsKeepsFromDeletionAndNeverEntersALink) {
    struct Case {
        const char* what;
        std::wstring name;   // the entry put into tree\a
        DWORD attributes;    // set on it after it was made
        bool folder;
        bool link;           // a junction to the folder outside
        bool verbatim_only;  // only the \\?\ form can make it
    };
    const Case cases[] = {
        {"a plain file", L"plain.bin", 0, false, false, false},
        {"a read-only file", L"read-only.bin", FILE_ATTRIBUTE_READONLY, false, false, false},
        {"a hidden system file", L"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, false, false},
        {"a read-only hidden file", L"both.bin", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false, false, false},
        {"a read-only folder", L"locked", FILE_ATTRIBUTE_READONLY, true, false, false},
        {"a file whose name ends in a dot", L"trailing.", 0, false, false, true},
        {"a file named like a device", L"con", 0, false, false, true},
        {"a junction to a folder outside", L"junction", 0, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wintest::TempFolder dir;
        const fs::path outside = dir / L"outside";
        const fs::path tree = dir / L"tree";
        fs::create_directories(outside);
        ASSERT_TRUE(wintest::write_bytes(outside / L"keep.txt", "keep"));
        fs::create_directories(tree / L"a");
        ASSERT_TRUE(wintest::write_bytes(tree / L"a" / L"file.bin", "x"));

        const fs::path entry = tree / L"a" / c.name;
        if (c.link) {
            if (auto why = tltest::no_links_here()) {
                std::printf("skipped: %s: %s\n", c.what, why->c_str());
                continue;
            }
            ASSERT_TRUE(tltest::make_folder_link(outside, entry));
        } else if (c.folder) {
            ASSERT_TRUE(CreateDirectoryW(verbatim(entry).c_str(), nullptr));
            ASSERT_TRUE(wintest::write_bytes(entry / L"inner.bin", "i"));
        } else {
            HANDLE h = CreateFileW(verbatim(entry).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE && c.verbatim_only && wintest::under_wine()) {
                std::printf("skipped: %s: Wine cannot make it\n", c.what);
                continue;
            }
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
            CloseHandle(h);
        }
        if (c.attributes != 0) {
            ASSERT_TRUE(SetFileAttributesW(verbatim(entry).c_str(), c.attributes)) << GetLastError();
        }

        auto read = platform::FileTree::read(tree);
        ASSERT_TRUE(read.ok()) << read.error();
        const std::size_t expected = 4 + (c.folder && !c.link ? 1 : 0);  // tree, a, file.bin, the entry (and inner.bin)
        EXPECT_EQ(read->paths().size(), expected);
        auto removed = read->remove();
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_EQ(GetFileAttributesW(verbatim(tree).c_str()), INVALID_FILE_ATTRIBUTES) << "the whole tree went";
        EXPECT_EQ(wintest::read_bytes(outside / L"keep.txt"), "keep") << "what a link leads to stays";
    }
}

// An entry that cannot be removed stops the removal with the system's text and naming the
// entry; an entry that was read-only keeps that attribute.
TEST(FileTree, AnEntryHeldOpenWithoutSharingStopsTheRemoval) {
    wintest::TempFolder dir;
    const fs::path tree = dir / L"tree";
    fs::create_directories(tree);
    ASSERT_TRUE(wintest::write_bytes(tree / L"held.bin", "h"));
    ASSERT_TRUE(SetFileAttributesW((tree / L"held.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    auto read = platform::FileTree::read(tree);
    ASSERT_TRUE(read.ok()) << read.error();
    HANDLE held = CreateFileW((tree / L"held.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto removed = read->remove();
    CloseHandle(held);
    ASSERT_FALSE(removed.ok());
    EXPECT_NE(removed.error().find("held.bin: "), std::string::npos) << removed.error();
    EXPECT_EQ(wintest::read_bytes(tree / L"held.bin"), "h");
    EXPECT_NE(GetFileAttributesW((tree / L"held.bin").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

}  // namespace
