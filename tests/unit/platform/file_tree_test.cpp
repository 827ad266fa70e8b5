// A folder tree read and then removed: links are entries of their own, and what changes between
// the reading and the removal is never followed nor removed unseen.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/file_tree.h"
#include "platform/paths.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "support/std_symlinks.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh layout under root: an "outside" folder whose file and subfolder must
// survive, and a "tree" holding a nested folder, two files and, where links can be made, a folder
// link and a file link that both point into outside.
class FileTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_STD_SYMLINKS();
        // Resolving links in the temp path itself leaves no link among the folders on the way to
        // root. Read refuses such a path, and relative_paths measures every path against this same
        // root.
        root = fs::canonical(tmp.path());
        fs::create_directories(root / "outside/inner");
        std::ofstream(root / "outside/keep.txt") << "keep";
        fs::create_directories(root / "tree/a/b");
        std::ofstream(root / "tree/a/b/file.bin") << "x";
        std::ofstream(root / "tree/top.txt") << "t";
        if (links) {
            ASSERT_TRUE(tltest::make_folder_link(root / "outside", root / "tree/a/to_folder"));
            ASSERT_TRUE(tltest::make_file_link(root / "outside/keep.txt", root / "tree/to_file"));
        }
    }
    // Paths are made relative to root and written with forward slashes, so the expected lists read
    // the same on every platform.
    std::vector<std::string> relative_paths(const platform::FileTree& tree) const {
        std::vector<std::string> out;
        for (const auto& p : tree.paths()) out.push_back(p.lexically_relative(root).generic_string());
        return out;
    }
    // Both the file's text and the inner folder are checked, so removal through the file link or
    // the folder link would show here.
    bool outside_intact() const {
        std::ifstream in(root / "outside/keep.txt");
        std::string text;
        in >> text;
        return text == "keep" && fs::is_directory(root / "outside/inner");
    }

    // When this is false, every step and case that needs a link is skipped, and the tests run with
    // files and folders only.
    const bool links = !tltest::no_links_here();  // else no_links_here() says why
    tltest::TempDir tmp;
    fs::path root;
};

TEST_F(FileTreeTest, ListsEveryEntryWithLinksAsThemselvesAndRemovesThem) {
    auto tree = platform::FileTree::read(root / "tree");
    ASSERT_TRUE(tree.ok()) << tree.error();
    auto paths = relative_paths(*tree);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "tree");
    // Only the top's place is pinned as first; the order among the others is not, so they are
    // compared sorted.
    std::vector<std::string> sorted(paths.begin() + 1, paths.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want{"tree/a", "tree/a/b", "tree/a/b/file.bin", "tree/top.txt"};
    if (links) want.insert(want.end(), {"tree/a/to_folder", "tree/to_file"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted, want) << "nothing below a link to a folder is listed";
    auto pos = [&](const std::string& p) { return std::find(paths.begin(), paths.end(), p) - paths.begin(); };
    EXPECT_LT(pos("tree/a"), pos("tree/a/b/file.bin")) << "a folder comes before what it holds";

    auto removed = tree->remove();
    ASSERT_TRUE(removed.ok()) << removed.error();
    // symlink_status is used so that a link left behind at the top would still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "tree")));
    EXPECT_TRUE(outside_intact());
}

TEST_F(FileTreeTest, ALinkOrAFileAtTheTopIsOneEntry) {
    for (const char* name : {"tree/to_file", "tree/top.txt", "tree/a/to_folder"}) {
        if (!links && std::string_view(name) != "tree/top.txt") continue;
        auto tree = platform::FileTree::read(root / name);
        ASSERT_TRUE(tree.ok()) << name << ": " << tree.error();
        EXPECT_EQ(tree->paths().size(), 1u) << name;
        ASSERT_TRUE(tree->remove().ok()) << name;
        // Both must be false, so that neither an entry nor a link is left at the name.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name)) || tltest::is_link(root / name)) << name;
    }
    EXPECT_TRUE(outside_intact());
}

TEST_F(FileTreeTest, RefusesWhatItCannotReadWithoutFollowingALink) {
    struct Case {
        fs::path path;
        const char* why;
    };
    // "via" is a link to tree, so "via/a" is a real folder reached through a link on the way.
    if (links) { ASSERT_TRUE(tltest::make_folder_link(root / "tree", root / "via")); }
    const Case cases[] = {
        {root / "missing", "nothing there"},
        {root / "via/a", "a folder on the way is a link"},
        {"relative/tree", "not absolute"},
        {root.root_path(), "the root folder"},
    };
    for (const auto& c : cases) {
        // Without links "via" was never made, and that row is skipped.
        if (!links && c.path == root / "via/a") continue;
        EXPECT_FALSE(platform::FileTree::read(c.path).ok()) << c.why;
    }
    // None of the refused reads touched the tree.
    EXPECT_TRUE(fs::exists(root / "tree/a/b/file.bin"));
}

// The attacker's moves between the check and the removal: a checked folder replaced by a link to
// a folder outside, and a new entry put into a checked folder.
TEST_F(FileTreeTest, ChangesAfterTheReadingAreNeitherFollowedNorRemoved) {
    // The folder a, already read, is swapped for a link to outside before the removal runs.
    if (links) {
        auto tree = platform::FileTree::read(root / "tree");
        ASSERT_TRUE(tree.ok());
        fs::rename(root / "tree/a", root / "moved_a");
        ASSERT_TRUE(tltest::make_folder_link(root / "outside", root / "tree/a"));
        auto removed = tree->remove();
        ASSERT_FALSE(removed.ok());
        // The error names the entry that changed, in the text form to_text gives it.
        EXPECT_NE(removed.error().find(platform::to_text(root / "tree" / "a")), std::string::npos) << removed.error();
        EXPECT_TRUE(outside_intact());
        // The renamed folder still holds its file: nothing was removed from its new place.
        EXPECT_TRUE(fs::exists(root / "moved_a/b/file.bin"));
        // Removing the link removes the link only; the tree is put back so that the second part
        // reads the same layout.
        fs::remove(root / "tree/a");
        fs::rename(root / "moved_a", root / "tree/a");
    }
    {
        auto tree = platform::FileTree::read(root / "tree");
        ASSERT_TRUE(tree.ok());
        // The new entry is made after the reading, so it is not among the paths read.
        std::ofstream(root / "tree/a/b/.late") << "late";
        auto removed = tree->remove();
        ASSERT_FALSE(removed.ok()) << "the folder holding the new entry is not empty";
        EXPECT_TRUE(fs::exists(root / "tree/a/b/.late"));
        // Removal goes on past the folder it cannot empty: file.bin, read earlier, is gone, while
        // .late, and so b, remain.
        EXPECT_FALSE(fs::exists(root / "tree/a/b/file.bin")) << "what was read and checked went";
    }
}

}  // namespace
