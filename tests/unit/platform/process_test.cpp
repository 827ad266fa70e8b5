// The system's programs, whether a program runs, and error codes read by their category.

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

#include "platform/process.h"

namespace {

TEST(SystemProgram, IsLookedUpOnPathHereWhereTheTestsPutStandIns) {
    EXPECT_EQ(platform::system_program(platform::SystemProgram::powershell).value(), "powershell");
    EXPECT_EQ(platform::system_program(platform::SystemProgram::taskkill).value(), "taskkill");
}

TEST(ProgramRunning, FindsTheRunningFileAndNothingForOtherFiles) {
    auto self = platform::current_exe();
    ASSERT_TRUE(self.ok()) << self.error();
    EXPECT_TRUE(platform::program_running(*self));
    EXPECT_TRUE(platform::program_running(self->parent_path() / "." / self->filename()));
    EXPECT_FALSE(platform::program_running("/proc/self/status"));  // a file no process runs
    EXPECT_FALSE(platform::program_running("/no/such/KrellValdrune.exe"));
}

TEST(ErrorCodeText, ErrnoValuesAreTheSystemsCodesHere) {
    for (int e : {ENOENT, EACCES, EEXIST, ENOSPC}) {
        EXPECT_EQ(platform::error_code_text(std::error_code(e, std::generic_category())), platform::system_error_text(e));
        EXPECT_EQ(platform::error_code_text(std::error_code(e, std::system_category())), platform::system_error_text(e));
    }
    auto other = std::make_error_code(std::future_errc::no_state);
    EXPECT_EQ(platform::error_code_text(other), other.message() + " (os error " + std::to_string(other.value()) + ")");
}

}  // namespace
