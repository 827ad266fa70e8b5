// A recursive removal on Windows is refused until it can go by handle: nothing is read or removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_tree.h"
#include "win_test_support.h"

namespace {

TEST(FileTree, RefusedAndNothingRemoved) {
    wintest::TempFolder dir;
    std::filesystem::create_directories(dir.path() / "tree/a");
    std::ofstream(dir.path() / "tree/a/file.bin") << "x";
    auto tree = platform::FileTree::read(dir.path() / "tree");
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error(), "removing a folder tree is not supported on Windows yet");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tree/a/file.bin"));
}

}  // namespace
