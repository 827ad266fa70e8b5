// Files put in place: the replacing step (a failed rename keeps the old file whole, a dropped
// replacement leaves nothing), the temporary names and their leftovers, and links below the
// root, followed only when the user's own.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>

#include "platform/files.h"
#include "platform/placed_files.h"
#include "support/placed_file_writes.h"
#include "platform/process.h"
#include "support/links.h"
#include "support/pinned_name.h"
#include "support/temp_dir.h"
#include "support/std_symlinks.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// Every entry of the folder, links as links: name -> "file <content>", "dir", "link <target>".
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        auto rel = fs::relative(e.path(), dir).generic_string();
        if (e.is_symlink()) out[rel] = "link " + fs::read_symlink(e.path()).generic_string();
        else if (e.is_directory()) out[rel] = "dir";
        else out[rel] = "file " + read(e.path());
    }
    return out;
}

using tltest::open_folder;
using tltest::put_whole;

TEST(TemporaryName, CarriesTheDestinationsStemAndIsKnownAgain) {
    const std::string long_name(250, 'n');
    for (const std::string& name : {std::string("valdrune_update_state.json"), std::string("a"), std::string(".config"), long_name}) {
        auto temp = platform::temporary_name_for(name);
        EXPECT_TRUE(platform::is_temporary_name_of(temp, name)) << temp;
        EXPECT_LE(temp.size(), 255u);
        EXPECT_NE(temp, platform::temporary_name_for(name));  // random: two writers never share one
    }
    struct Case {
        const char* entry;
        const char* name;
        bool is_temp;
    };
    for (auto c : {Case{"x.json.tessaly-0123456789abcdef.tmp", "x.json", true},
                   Case{"x.json.tessaly-0123456789abcdef.tmp", "y.json", false},
                   Case{"x.json.tessaly-0123456789abcdeg.tmp", "x.json", false},  // not hex
                   Case{"x.json.tessaly-0123456789ABCDEF.tmp", "x.json", false},
                   Case{"x.json.tessaly-0123456789abcde.tmp", "x.json", false},   // 15 digits
                   Case{"x.json.tessaly-0123456789abcdef.tmpx", "x.json", false},
                   Case{"x.json", "x.json", false},
                   Case{"x.jsonAtessaly-0123456789abcdef.tmp", "x.json", false},
                   // A player's or a package's own file of the common form is nobody's leftover.
                   Case{"x.json.0123456789abcdef.tmp", "x.json", false},
                   Case{".tessaly-0123456789abcdef.tmp", "", false}}) {
        EXPECT_EQ(platform::is_temporary_name_of(c.entry, c.name), c.is_temp) << c.entry << " of " << c.name;
        EXPECT_EQ(platform::is_temporary_name(c.entry), c.is_temp || std::string_view(c.name) == "y.json")
            << c.entry;
    }
    // A long name is cut before a character, never inside one.
    const std::string accents = std::string(199, 'a') + "\xC3\xA7\xC3\xA7";
    auto cut = platform::temporary_name_for(accents);
    EXPECT_TRUE(cut.starts_with(std::string(199, 'a') + ".tessaly-")) << cut;
    EXPECT_TRUE(platform::is_temporary_name_of(cut, accents));
}

// A name of the temporary form is never put in place, so no cleanup of leftovers takes a file
// that a run put there itself.
TEST(Replacement, RefusesANameOfTheTemporaryForm) {
    tltest::TempDir dir;
    auto folder = open_folder(dir.path());
    auto r = platform::Replacement::begin(folder, "x.dat.tessaly-0123456789abcdef.tmp");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), platform::temporary_name_refusal);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Replacement, PutsTheNewFileInPlaceAndLeavesNothingElse) {
    tltest::TempDir dir;
    write(dir / "game.dat", "old");
    auto folder = open_folder(dir.path());
    ASSERT_TRUE(put_whole(folder, "game.dat", "new").ok());
    ASSERT_TRUE(put_whole(folder, "fresh.dat", "first").ok());
    EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"fresh.dat", "file first"},
                                                                      {"game.dat", "file new"}}));

    // Dropped before it is put in place: the old file stays whole and the temporary file goes.
    {
        auto r = platform::Replacement::begin(folder, "game.dat");
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r->file().write_all("half", 4).ok());
    }
    EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"fresh.dat", "file first"},
                                                                      {"game.dat", "file new"}}));
}

TEST(Replacement, AFailedRenameKeepsTheOldFileWholeAndGivesTheSystemText) {
    tltest::TempDir dir;
    write(dir / "game.dat", "old and good");
    fs::create_directories(dir / "taken" / "inside");
    auto folder = open_folder(dir.path());

    // A non-empty folder in the destination's place.
    auto over_folder = put_whole(folder, "taken", "x");
    ASSERT_FALSE(over_folder.ok());
#ifdef _WIN32
    EXPECT_EQ(over_folder.error(), platform::system_error_text(ERROR_ACCESS_DENIED));
#else
    EXPECT_EQ(over_folder.error(), platform::system_error_text(EISDIR));
#endif

    // A file whose name cannot be replaced: the rename itself fails.
    tltest::PinnedName pin(dir / "game.dat");
    REQUIRE_PINNED(pin);
    auto busy = put_whole(folder, "game.dat", "new");
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), platform::system_error_text(tltest::PinnedName::refusal()));
    EXPECT_EQ(read(dir / "game.dat"), "old and good");
    EXPECT_EQ(listing(dir.path()), (std::map<std::string, std::string>{{"game.dat", "file old and good"},
                                                                      {"taken", "dir"},
                                                                      {"taken/inside", "dir"}}));
}

TEST(Replacement, TheNextWriteRemovesLeftoversOfThatFileOnly) {
    tltest::TempDir dir;
    const std::string mine = "download_state.json.tessaly-00000000deadbeef.tmp";
    const std::string other = "valdrune_update_state.json.tessaly-00000000deadbeef.tmp";
    const std::string players = "download_state.json.00000000deadbeef.tmp";
    write(dir / mine, "killed mid-way");
    write(dir / other, "another file's");
    write(dir / players, "a player's");

    // A live replacement of the same file, another writer's: its lock keeps it.
    auto folder = open_folder(dir.path());
    auto live = platform::Replacement::begin(folder, "download_state.json");
    ASSERT_TRUE(live.ok());

    ASSERT_TRUE(platform::replace_file_contents(dir / "download_state.json", "{}").ok());
    auto left = listing(dir.path());
    EXPECT_FALSE(left.contains(mine));
    EXPECT_TRUE(left.contains(other));
    EXPECT_TRUE(left.contains(players));
    EXPECT_EQ(left["download_state.json"], "file {}");
    EXPECT_EQ(left.size(), 4u) << "the live temporary file stays";
    ASSERT_TRUE(live->put_in_place(platform::Replacement::Flush::now).ok());
    EXPECT_EQ(read(dir / "download_state.json"), "");
}

// A link below the root is followed when the user owns it, as a player's folder on another disk;
// one that another user planted is refused, naming it, and nothing is made through it. The
// target of a followed link is reached the same way, link by link: a link to a link, a loop, a
// link to a file and one to a missing folder end there.
TEST(Folder, FollowsOnlyTheUsersOwnLinksBelowTheRoot) {
    REQUIRE_STD_SYMLINKS();
    tltest::TempDir dir;
    const auto game = dir / "game";
    const auto disk = dir / "disk";
    const auto outside = dir / "outside";
    fs::create_directories(game / "real");
    fs::create_directories(disk);
    fs::create_directories(outside);
    write(outside / "target.txt", "untouched");
    fs::create_directory_symlink(disk, game / "element");                 // the player's
    fs::create_directory_symlink("element", game / "again");              // the player's, to the one above
    fs::create_directory_symlink(outside, game / "planted");
    fs::create_directory_symlink("planted", game / "to-planted");         // the player's, to another's
    fs::create_directory_symlink("loop", game / "loop");
    fs::create_symlink(outside / "target.txt", game / "real" / "filelink");
    fs::create_directory_symlink(dir / "unmounted", game / "dangling");
    fs::create_directory_symlink(game, dir / "storage-link");
    if (auto why = tltest::give_link_to_another_user(game / "planted")) GTEST_SKIP() << *why;
    const auto before = listing(outside);

    struct Case {
        const char* relative;
        bool create;
        std::string error;  // empty: opened
    };
    const std::string refused = std::string(platform::foreign_link_refusal) + platform::to_text(game / "planted");
    for (const auto& c : {Case{"element", false, ""}, Case{"element/a/b", true, ""}, Case{"again/a", false, ""},
                          Case{"planted", false, refused}, Case{"planted/sub", true, refused},
                          Case{"to-planted/sub", true, refused}, Case{"loop", true, platform::system_error_text(ELOOP)},
                          Case{"real/filelink", false, platform::system_error_text(ENOTDIR)},
                          Case{"real/filelink/x", true, platform::system_error_text(ENOTDIR)},
                          Case{"dangling/x", true, platform::system_error_text(ENOENT)}}) {
        auto f = platform::Folder::open(platform::to_text(game), c.relative, c.create);
        EXPECT_EQ(f.ok() ? "" : f.error(), c.error) << c.relative;
    }
    EXPECT_FALSE(fs::exists(dir / "unmounted")) << "nothing is made at a missing link's target";

    // Written through the player's link, also from a storage folder that is itself a link.
    auto deep = open_folder(dir / "storage-link", "again/a/b", true);
    ASSERT_TRUE(put_whole(deep, "x.dat", "on the other disk").ok());
    EXPECT_EQ(read(disk / "a" / "b" / "x.dat"), "on the other disk");
    EXPECT_TRUE(fs::is_symlink(game / "element"));

    // A folder once opened stays the one reached: the link swapped afterwards leads elsewhere,
    // and the write still lands where the check was made.
    fs::remove(game / "element");
    fs::create_directory_symlink(outside, game / "element");
    ASSERT_TRUE(put_whole(deep, "y.dat", "still there").ok());
    EXPECT_EQ(read(disk / "a" / "b" / "y.dat"), "still there");

    // A link at a file's own name is never written through; a replacement takes its name.
    auto real = open_folder(game, "real");
    auto created = real->create_file("filelink");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), platform::link_refusal);
    ASSERT_TRUE(put_whole(real, "filelink", "new file").ok());
    EXPECT_EQ(fs::symlink_status(game / "real" / "filelink").type(), fs::file_type::regular);
    EXPECT_EQ(listing(outside), before);
}

}  // namespace
