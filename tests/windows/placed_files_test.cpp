// Files put in place on Windows: the replacement through the handle or MoveFileExW, a failed
// rename keeping the old file, leftovers of a killed writer going with the next write while a
// live one stays, and a reparse point below the root followed only when the user's own.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/placed_files.h"
#include "../support/links.h"
#include "../support/placed_file_writes.h"
#include "platform/process.h"
#include "win_test_support.h"

namespace {

using wintest::utf16;

using tltest::open_folder;
using tltest::put_whole;

TEST(Replacement, ReplacesKeepsTheOldFileOnFailureAndClearsLeftovers) {
    wintest::TempFolder dir;
    ASSERT_TRUE(wintest::write_bytes(dir / L"game.dat", "old"));
    ASSERT_TRUE(wintest::write_bytes(dir / L"game.dat.tessaly-00000000deadbeef.tmp", "killed mid-way"));
    ASSERT_TRUE(wintest::write_bytes(dir / L"other.dat.tessaly-00000000deadbeef.tmp", "another file's"));
    ASSERT_TRUE(CreateDirectoryW((dir / L"taken").c_str(), nullptr));
    ASSERT_TRUE(wintest::write_bytes(dir / L"taken" / L"inside", "x"));
    auto folder = open_folder(dir.path());

    // A live replacement of the same file: open without FILE_SHARE_DELETE, so it stays.
    std::optional<platform::Replacement> live;
    {
        auto begun = platform::Replacement::begin(folder, "game.dat");
        ASSERT_TRUE(begun.ok()) << begun.error();
        live.emplace(std::move(*begun));
    }

    ASSERT_TRUE(put_whole(folder, "game.dat", "new \xC3\xA7").ok());
    EXPECT_EQ(wintest::read_bytes(dir / L"game.dat"), "new \xC3\xA7");
    auto names = wintest::names_in(dir.path());
    EXPECT_EQ(names.size(), 4u);  // game.dat, the live one, other.dat's leftover, taken
    EXPECT_FALSE(wintest::read_bytes(dir / L"game.dat.tessaly-00000000deadbeef.tmp"));
    EXPECT_TRUE(wintest::read_bytes(dir / L"other.dat.tessaly-00000000deadbeef.tmp"));

    // A folder in the destination's place: refused, nothing left behind.
    EXPECT_FALSE(put_whole(folder, "taken", "x").ok());
    EXPECT_EQ(wintest::names_in(dir.path()).size(), 4u);
    live.reset();  // dropped unfinished: its temporary file goes
    EXPECT_EQ(wintest::names_in(dir.path()).size(), 3u);
}

// A folder link (a junction or a directory symbolic link) below the root is followed when the
// user owns it; one given to another owner is refused, naming it; a link at the name is not
// written through.
TEST(Folder, FollowsOnlyTheUsersOwnReparsePointsBelowTheRoot) {
    wintest::TempFolder dir;
    auto outside = dir / L"outside";
    auto game = dir / L"game";
    ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr));
    ASSERT_TRUE(wintest::write_bytes(outside / L"victim.dll", "victim"));
    bool folder_link = CreateSymbolicLinkW((game / L"plugins").c_str(), outside.c_str(),
                                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    bool file_link = CreateSymbolicLinkW((game / L"file.dll").c_str(), (outside / L"victim.dll").c_str(),
                                         SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (!folder_link || !file_link) GTEST_SKIP() << "this system cannot make symbolic links";
    // Wine 8 makes them, but shows them as missing paths instead of reparse points, so what
    // Windows does with them cannot be checked there.
    DWORD shown = GetFileAttributesW((game / L"plugins").c_str());
    if (shown == INVALID_FILE_ATTRIBUTES || !(shown & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system does not show its symbolic links as reparse points (Wine)";
    ASSERT_TRUE(tltest::make_folder_link(outside, game / L"element"));

    auto own = platform::Folder::open(platform::to_text(game), "element\\sub", true);
    ASSERT_TRUE(own.ok()) << own.error();
    ASSERT_TRUE(put_whole(std::make_shared<const platform::Folder>(std::move(*own)), "x.dat", "through").ok());
    EXPECT_EQ(wintest::read_bytes(outside / L"sub" / L"x.dat"), "through");

    if (auto why = tltest::give_link_to_another_user(game / L"plugins")) GTEST_SKIP() << *why;
    const std::string refused = std::string(platform::foreign_link_refusal) + platform::to_text(game / L"plugins");
    for (auto [rel, create] : {std::pair{"plugins", false}, std::pair{"plugins", true}, std::pair{"plugins\\sub", true}}) {
        auto f = platform::Folder::open(platform::to_text(game), rel, create);
        ASSERT_FALSE(f.ok()) << rel;
        EXPECT_EQ(f.error(), refused) << rel;
    }
    auto folder = open_folder(game);
    auto created = folder->create_file("file.dll");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), platform::link_refusal);
    ASSERT_TRUE(put_whole(folder, "file.dll", "new").ok());
    EXPECT_EQ(wintest::read_bytes(outside / L"victim.dll"), "victim");
    EXPECT_EQ(wintest::names_in(outside), (std::vector<std::wstring>{L"sub", L"victim.dll"}));
}

}  // namespace
