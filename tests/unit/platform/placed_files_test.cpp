// Files put in place: the replacing step (a failed rename keeps the old file whole, a dropped
// replacement leaves nothing), the temporary names and their leftovers, and links below the
// root that are never followed.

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
    for (auto c : {Case{"x.json.0123456789abcdef.tmp", "x.json", true},
                   Case{"x.json.0123456789abcdef.tmp", "y.json", false},
                   Case{"x.json.0123456789abcdeg.tmp", "x.json", false},  // not hex
                   Case{"x.json.0123456789abcde.tmp", "x.json", false},   // 15 digits
                   Case{"x.json.0123456789abcdef.tmpx", "x.json", false},
                   Case{"x.json", "x.json", false},
                   Case{"x.jsonA0123456789abcdef.tmp", "x.json", false}}) {
        EXPECT_EQ(platform::is_temporary_name_of(c.entry, c.name), c.is_temp) << c.entry << " of " << c.name;
    }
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
    const std::string mine = "download_state.json.00000000deadbeef.tmp";
    const std::string other = "valdrune_update_state.json.00000000deadbeef.tmp";
    write(dir / mine, "killed mid-way");
    write(dir / other, "another file's");
    write(dir / "download_state.json.notatemp.tmp", "not ours");

    // A live replacement of the same file, another writer's: its lock keeps it.
    auto folder = open_folder(dir.path());
    auto live = platform::Replacement::begin(folder, "download_state.json");
    ASSERT_TRUE(live.ok());

    ASSERT_TRUE(platform::replace_file_contents(dir / "download_state.json", "{}").ok());
    auto left = listing(dir.path());
    EXPECT_FALSE(left.contains(mine));
    EXPECT_TRUE(left.contains(other));
    EXPECT_TRUE(left.contains("download_state.json.notatemp.tmp"));
    EXPECT_EQ(left["download_state.json"], "file {}");
    EXPECT_EQ(left.size(), 4u) << "the live temporary file stays";
    ASSERT_TRUE(live->put_in_place().ok());
    EXPECT_EQ(read(dir / "download_state.json"), "");
}

// Links planted below the root are never followed; the root itself may be one.
TEST(Folder, NeverFollowsALinkBelowTheRoot) {
    REQUIRE_STD_SYMLINKS();
    tltest::TempDir dir;
    fs::create_directories(dir / "outside");
    write(dir / "outside" / "target.txt", "untouched");
    fs::create_directories(dir / "game" / "real");
    fs::create_directory_symlink(dir / "outside", dir / "game" / "dirlink");
    fs::create_symlink(dir / "outside" / "target.txt", dir / "game" / "real" / "filelink");
    fs::create_directory_symlink(dir / "game", dir / "storage-link");
    const auto before = listing(dir / "outside");

    struct Case {
        const char* relative;
        bool create;
    };
    for (auto c : {Case{"dirlink", false}, Case{"dirlink", true}, Case{"dirlink/sub", true},
                   Case{"real/filelink", false}, Case{"real/filelink/x", true}}) {
        auto f = platform::Folder::open(platform::to_text(dir / "game"), c.relative, c.create);
        ASSERT_FALSE(f.ok()) << c.relative;
        EXPECT_EQ(f.error(), platform::link_refusal) << c.relative;
    }

    auto real = open_folder(dir / "game", "real");
    auto created = real->create_file("filelink");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), platform::link_refusal);
    // A replacement takes the link's own name: the link goes, its target stays.
    ASSERT_TRUE(put_whole(real, "filelink", "new file").ok());
    EXPECT_EQ(fs::symlink_status(dir / "game" / "real" / "filelink").type(), fs::file_type::regular);
    EXPECT_EQ(listing(dir / "outside"), before);

    // The root may be a link; below it folders are made as asked.
    auto deep = open_folder(dir / "storage-link", "a/b/c", true);
    ASSERT_TRUE(put_whole(deep, "x.dat", "inside").ok());
    EXPECT_EQ(read(dir / "game" / "a" / "b" / "c" / "x.dat"), "inside");
    EXPECT_EQ(listing(dir / "outside"), before);
}

}  // namespace
