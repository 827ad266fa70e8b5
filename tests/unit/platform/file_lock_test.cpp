// The lock that processes take turns with: one holder at a time (or, shared, several), given
// back when its holder goes, never taken through a link.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/file_lock.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileLock, OneHolderAtATimeAndFreeAgainOnceItsHolderHasGone) {
    tltest::TempDir dir;
    const fs::path path = dir / "restart.lock";
    {
        auto first = platform::FileLock::try_take(path);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first->has_value());
        // A second opening, as another copy of the launcher makes it, finds it held.
        auto second = platform::FileLock::try_take(path);
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_FALSE(second->has_value());
    }
    auto again = platform::FileLock::try_take(path);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again->has_value());
}

// The bytes of one file, as the launchers' place locks use them: shared locks of a byte go
// together, an exclusive one stands alone, and other bytes are apart.
TEST(FileLock, SharedLocksOfAByteGoTogetherAndAnExclusiveOneStandsAlone) {
    using Mode = platform::FileLock::Mode;
    tltest::TempDir dir;
    const fs::path path = dir / "place.lock";
    auto taken = [&](std::uint64_t byte, Mode mode) {
        auto lock = platform::FileLock::try_take(path, byte, mode);
        EXPECT_TRUE(lock.ok()) << lock.error();
        return lock.ok() ? std::move(*lock) : std::nullopt;
    };
    {
        auto first = taken(0, Mode::shared);
        auto second = taken(0, Mode::shared);
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(taken(0, Mode::exclusive));
        EXPECT_TRUE(taken(1, Mode::exclusive));
    }
    auto alone = taken(0, Mode::exclusive);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(taken(0, Mode::shared));
    EXPECT_FALSE(taken(0, Mode::exclusive));
    EXPECT_TRUE(taken(2, Mode::shared));
    alone.reset();
    EXPECT_TRUE(taken(0, Mode::exclusive));
}

TEST(FileLock, ALinkOrAMissingFolderIsAnErrorNotALock) {
    tltest::TempDir dir;
    std::ofstream(dir / "users-file") << "the user's own";
    if (!tltest::no_links_here()) {
        ASSERT_TRUE(tltest::make_file_link(dir / "users-file", dir / "restart.lock"));
        EXPECT_FALSE(platform::FileLock::try_take(dir / "restart.lock").ok());
    }
    EXPECT_FALSE(platform::FileLock::try_take(dir / "missing" / "restart.lock").ok());
    std::ifstream in(dir / "users-file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
}

}  // namespace
