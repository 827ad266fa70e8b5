// The recording stand-ins of the system's programs: they take the place that system_program
// gives only while they exist, and record each argument exactly as the back end passed it,
// through the system's command line on Windows.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "support/stand_in.h"

namespace {

#ifdef _WIN32
// Checks tltest::StandIns. While such an object lives, platform::system_program resolves system
// programs into its bin() folder, and when it ends the system's paths return. Each name given to
// it becomes a program there that records its arguments, and calls(name) gives them back as one
// vector per call. The tests run these programs through platform::run_and_wait, one after another
// and from six threads at once, and compare the record with what was passed.
constexpr const char* program_suffix = ".exe";
#else
constexpr const char* program_suffix = "";
#endif

// Looked up again on each call, so it follows whichever StandIns object is alive at that moment.
std::string powershell() { return platform::system_program(platform::SystemProgram::powershell).value(); }

TEST(StandIn, RecordsEveryArgumentOfEveryCallExactly) {
    tltest::StandIns stand_ins({"powershell"});
    // Covers empty lists and empty arguments, whitespace, quotes, backslashes before quotes and at
    // the end, non-ASCII text and shell metacharacters. Each must come back byte for byte after
    // passing through the command line.
    const std::vector<std::vector<std::string>> calls = {
        {},
        {""},
        {"", "", ""},
        {"plain", "two words", "  ", "\t", "line\nbreak", "\v"},
        {"\"", "a\"b", "\"\"", "\" \"", "\\\"", "a\\\\\"b"},
        {"\\", "trail\\", "trail\\\\", "C:\\Jogos d'Ouro\\", "\\\\server\\share", "a\\b c\\"},
        {"ação", "\u2018\u2019\u201A\u201B'", "\u201C\u201D\u201E", "日本語", "\U0001F3AE"},
        {"%PATH%", "^&|<>()", "$(x)`'", "!x!", "*?[]"},
        {"-NoProfile", "-Command",
         "Start-Process -FilePath 'D:\\Jogos `[PT-BR`]\\KrellValdrune.exe' -WorkingDirectory 'D:\\Jogos `[PT-BR`]' -Verb RunAs"},
    };
    for (const auto& args : calls) {
        auto code = platform::run_and_wait(powershell(), args, {.no_window = true});
        ASSERT_TRUE(code.ok()) << code.error();
        // With no exit code given to StandIns, the recording program ends with 0.
        EXPECT_EQ(*code, 0);
    }
    EXPECT_EQ(stand_ins.calls("powershell"), calls);
}

TEST(StandIn, CallsAtTheSameTimeAreEachRecordedWhole) {
    // 128 is the exit code each recorded call returns, as checked below.
    tltest::StandIns stand_ins({"taskkill"}, 128);
    std::vector<std::future<platform::Result<int>>> runs;
    const std::string taskkill = platform::system_program(platform::SystemProgram::taskkill).value();
    for (int i = 0; i < 6; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            return platform::run_and_wait(taskkill, {"/F", "/IM", "call " + std::to_string(i)}, {.null_output = true});
        }));
    for (auto& run : runs) {
        auto code = run.get();
        ASSERT_TRUE(code.ok()) << code.error();
        EXPECT_EQ(*code, 128);
    }
    auto recorded = stand_ins.calls("taskkill");
    ASSERT_EQ(recorded.size(), 6u);
    std::vector<bool> seen(6);
    for (const auto& args : recorded) {
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], "/F");
        EXPECT_EQ(args[1], "/IM");
        ASSERT_TRUE(args[2].starts_with("call "));
        // The record's order is not fixed, so each number from 0 to 5 is marked when it appears.
        // .at throws for any number outside that range.
        seen.at(std::stoul(args[2].substr(5))) = true;
    }
    EXPECT_EQ(seen, std::vector<bool>(6, true));
}

TEST(StandIn, TheSystemsProgramsComeBackWhenTheStandInsEnd) {
    const std::string system_powershell = powershell();
    {
        tltest::StandIns stand_ins({"powershell"});
        EXPECT_EQ(powershell(), platform::join(platform::to_text(stand_ins.bin()), std::string("powershell") + program_suffix));
        // taskkill was not listed, yet it also resolves into bin() while the object lives.
        EXPECT_EQ(platform::system_program(platform::SystemProgram::taskkill).value(),
                  platform::join(platform::to_text(stand_ins.bin()), std::string("taskkill") + program_suffix));
    }
    EXPECT_EQ(powershell(), system_powershell);
}

TEST(StandIn, WithoutOneTheProgramIsMissing) {
    tltest::StandIns none({});
    // With no names given, bin() holds no powershell, so the start fails with error 2 (file not
    // found) instead of reaching the system's program.
    auto code = platform::run_and_wait(powershell(), {"-Command", "x"});
    ASSERT_FALSE(code.ok());
    EXPECT_NE(code.error().find("os error 2"), std::string::npos) << code.error();
}

}  // namespace
