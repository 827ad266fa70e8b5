// Processes that a test kills: gone once kill() returns, with their program file free again;
// waited for no longer than they live; a program that cannot start says why.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/killable_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path copy_of_idle_program(const fs::path& folder) {
    auto copy = folder / ("waiter" + tltest::idle_program().extension().string());
    fs::copy_file(tltest::idle_program(), copy);
    return copy;
}

TEST(KillableProcess, AKilledProgramIsGoneAndItsFileFree) {
    tltest::TempDir dir;
    auto exe = copy_of_idle_program(dir.path());
    tltest::KillableProcess waiter(exe, {"60"});
    ASSERT_EQ(waiter.error(), "");
    EXPECT_TRUE(waiter.running());
    waiter.kill();
    EXPECT_FALSE(waiter.running());
    // A running image cannot be removed on Windows: the process is gone, not only told to go.
    std::error_code ec;
    EXPECT_TRUE(fs::remove(exe, ec)) << ec.message();
    waiter.kill();  // once more: nothing left to do
}

TEST(KillableProcess, AWaitEndsWithAProgramThatEndsByItself) {
    tltest::TempDir dir;
    tltest::KillableProcess quick(copy_of_idle_program(dir.path()), {"0"});
    ASSERT_EQ(quick.error(), "");
    // Far longer than the test may take: only the program's end can finish the wait.
    EXPECT_FALSE(quick.wait_until([] { return false; }, 1h));
    EXPECT_FALSE(quick.running());
}

TEST(KillableProcess, AProgramThatCannotStartSaysWhy) {
    tltest::TempDir dir;
    tltest::KillableProcess missing(dir / "no_such_program.exe", {});
    EXPECT_NE(missing.error(), "");
    EXPECT_FALSE(missing.running());
    int asked = 0;
    EXPECT_TRUE(missing.wait_until([&] { return ++asked == 1; }, 1h)) << "the condition is still asked";
    EXPECT_FALSE(missing.wait_until([] { return false; }, 1h));
}

}  // namespace
