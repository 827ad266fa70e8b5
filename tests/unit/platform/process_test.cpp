// The system's programs, whether a program runs, and error codes read by their category.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace {

// The Windows forms of these two, the system folder's programs and the errno values that read
// as the system code of the same meaning, are checked in tests/windows.
#ifndef _WIN32
TEST(SystemProgram, IsLookedUpOnPathHereWhereTheTestsPutStandIns) {
    EXPECT_EQ(platform::system_program(platform::SystemProgram::powershell).value(), "powershell");
    EXPECT_EQ(platform::system_program(platform::SystemProgram::taskkill).value(), "taskkill");
}
#endif

TEST(ProgramRunning, FindsTheRunningFileAndNothingForOtherFiles) {
    auto self = platform::current_exe();
    ASSERT_TRUE(self.ok()) << self.error();
    EXPECT_TRUE(platform::program_running(*self));
    EXPECT_TRUE(platform::program_running(self->parent_path() / "." / self->filename()));
    EXPECT_FALSE(platform::program_running("/proc/self/status"));  // a file no process runs
    EXPECT_FALSE(platform::program_running("/no/such/KrellValdrune.exe"));
}

#ifndef _WIN32
TEST(ErrorCodeText, ErrnoValuesAreTheSystemsCodesHere) {
    for (int e : {ENOENT, EACCES, EEXIST, ENOSPC}) {
        EXPECT_EQ(platform::error_code_text(std::error_code(e, std::generic_category())), platform::system_error_text(e));
        EXPECT_EQ(platform::error_code_text(std::error_code(e, std::system_category())), platform::system_error_text(e));
    }
    auto other = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(platform::error_code_text(other), other.message() + " (os error " + std::to_string(other.value()) + ")");
}
#endif

// A thread that takes standard output's lock and never lets go, as one blocked on a full pipe.
void hold_stdout_for_ever() {
    std::promise<void> held;
    auto taken = held.get_future();
    std::thread([&held] {
#ifdef _WIN32
        _lock_file(stdout);
#else
        flockfile(stdout);
#endif
        held.set_value();
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    taken.wait();
}

// A broken invariant ends the process with its message, wherever it is met and whatever the
// other threads hold; a fatal that waits instead leaves the test to its time limit.
TEST(FatalDeathTest, EndsTheProcessWithItsMessage) {
    EXPECT_DEATH(platform::fatal("broken invariant: on the main thread"), "broken invariant: on the main thread");
    EXPECT_DEATH(std::thread([] { platform::fatal("broken invariant: on a worker"); }).join(),
                 "broken invariant: on a worker");
    EXPECT_DEATH(
        {
            hold_stdout_for_ever();
            platform::fatal("broken invariant: standard output held");
        },
        "broken invariant: standard output held");
}

}  // namespace
