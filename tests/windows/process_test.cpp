// Starting processes on Windows: what the child receives is exactly what it was given, its exit
// code comes back, its output can go to the null device, and failures carry the system's text.

#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "win_test_support.h"

namespace {

using wintest::utf16;

// The first two records of the report fill out and err, and every later record is one argument, in
// order.
struct ChildReport {
    std::string out;  // the child's report of its standard output
    std::string err;  // and of its standard error
    std::vector<std::string> args;
};

// The report is a run of records, each ending in a NUL. Bytes after the last NUL, as in a report
// still being written, give nullopt, and so do fewer than two records. Example: "o\0e\0a\0" gives
// out "o", err "e", args {"a"}. For "o\0e", start stops at 2, not 3, so the result is nullopt.
std::optional<ChildReport> parse_report(const std::string& bytes) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        records.push_back(bytes.substr(start, end - start));
    if (start != bytes.size() || records.size() < 2) return std::nullopt;
    return ChildReport{records[0], records[1], std::vector<std::string>(records.begin() + 2, records.end())};
}

// Runs the echo child and gives what it reported about itself.
class Echo : public testing::Test {
protected:
    std::string program() const { return platform::to_text(wintest::beside_this_program(L"argv_echo.exe")); }

    // This gives nullopt both while the report file is missing and while it is incomplete, so
    // callers can poll on it until a whole report appears.
    std::optional<ChildReport> report() const {
        auto bytes = wintest::read_bytes(m_out);
        if (!bytes) return std::nullopt;
        return parse_report(*bytes);
    }

    wintest::TempFolder m_dir;
    // Members initialise in declaration order: m_out is built from m_dir and m_out_variable from
    // m_out, so these three must stay in this order.
    std::filesystem::path m_out = m_dir / L"report";
    // Every child started during a test inherits TL_ECHO_OUT and writes its report to m_out.
    wintest::ScopedVariable m_out_variable{L"TL_ECHO_OUT", m_out.native()};
};

using Args = std::vector<std::string>;

TEST_F(Echo, EveryArgumentArrivesExactlyAsGiven) {
    // The cases test command-line quoting: empty arguments, spaces, tabs and newlines, quotes,
    // backslashes before quotes and at the end, non-ASCII UTF-8, shell metacharacters, and a full
    // PowerShell command line.
    const std::vector<Args> cases = {
        {},
        {"plain"},
        {"with space", "two  spaces", " leading", "trailing "},
        {""},
        {"", "", "between empties", ""},
        {"tab\there", "line\nfeed", "vertical\vtab"},
        {"\"", "a\"b", "\"quoted\"", "\"\""},
        {"\\", "a\\", "a\\\\", "a\\b\\c", "\\\\server\\share\\"},
        {"a\\\"b", "a\\\\\"b", "back\\slash before end\\", "\\\" \\\\\""},
        {"p\xC3\xA7\xC3\xA3o", "\xC3\xA3", "astral \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"},
        {"%PATH%", "^&|<>()", "!x!", "'single'", "--flag=value"},
        {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
         "Start-Process -FilePath 'C:\\KrellVD\\element\\KrellValdrune.exe' -WorkingDirectory 'C:\\KrellVD\\element' -Verb RunAs"},
    };
    for (const auto& args : cases) {
        // The previous case's report is removed first, so a child that wrote nothing cannot pass
        // with an earlier report.
        std::filesystem::remove(m_out);
        auto code = platform::run_and_wait(program(), args);
        ASSERT_TRUE(code.ok()) << code.error();
        EXPECT_EQ(*code, 0);
        auto got = report();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->args, args);
    }
}

TEST_F(Echo, AProgramWhosePathHoldsSpacesAndWideCharactersStarts) {
    auto folder = m_dir / utf16("pasta com espa\xC3\xA7o \xF0\x9F\x98\x80");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    auto copy = folder / utf16("eco \xC3\xA3.exe");
    // TRUE makes CopyFileW fail if the copy already exists, so the child really runs from the new
    // folder.
    ASSERT_TRUE(CopyFileW(wintest::beside_this_program(L"argv_echo.exe").c_str(), copy.c_str(), TRUE));
    auto code = platform::run_and_wait(platform::to_text(copy), {"x y"});
    ASSERT_TRUE(code.ok()) << code.error();
    auto got = report();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, Args{"x y"});
}

TEST_F(Echo, TheExitCodeComesBack) {
    // run_and_wait gives an int, so codes with the top bit set come back negative. Casting through
    // unsigned recovers the 32 bits: 0xC0000005 round-trips unchanged.
    for (unsigned long code : {0ul, 1ul, 37ul, 255ul, 259ul, 0xC0000005ul}) {
        wintest::ScopedVariable exit_code(L"TL_ECHO_EXIT", std::to_wstring(code));
        auto got = platform::run_and_wait(program(), {});
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(static_cast<unsigned long>(static_cast<unsigned>(*got)), code);
    }
}

TEST_F(Echo, NullOutputSendsBothStreamsToTheNullDevice) {
    auto code = platform::run_and_wait(program(), {"a b"}, {.no_window = true, .null_output = true});
    ASSERT_TRUE(code.ok()) << code.error();
    auto got = report();
    ASSERT_TRUE(got.has_value());
    // The null device is a character device that is no console, and takes every write.
    EXPECT_EQ(got->out, "stdout=char,no-console,written");
    EXPECT_EQ(got->err, "stderr=char,no-console,written");
    EXPECT_EQ(got->args, Args{"a b"});
}

TEST_F(Echo, WithoutNullOutputTheChildKeepsOurStreams) {
    // The child inherits this process's stream kind, which differs between a captured run (a pipe)
    // and a terminal. So the expected kind is read from our own handle, not fixed.
    DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    std::string kind = type == FILE_TYPE_PIPE ? "pipe" : type == FILE_TYPE_DISK ? "disk" : type == FILE_TYPE_CHAR ? "char" : "other";
    auto code = platform::run_and_wait(program(), {}, {.no_window = true});
    ASSERT_TRUE(code.ok()) << code.error();
    auto got = report();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->out.starts_with("stdout=" + kind + ",")) << got->out;
}

TEST_F(Echo, ADetachedChildRunsOnItsOwn) {
    wintest::ScopedVariable exit_code(L"TL_ECHO_EXIT", L"3");
    Args args{"detached", "\xC3\xA7 \"q\""};
    // spawn_detached returns without waiting, and TL_ECHO_EXIT set to 3 shows the child's exit
    // code does not affect the result.
    auto started = platform::spawn_detached(program(), args, {.no_window = true});
    ASSERT_TRUE(started.ok()) << started.error();
    // Bounded wait for the report, which the child writes whole.
    std::optional<ChildReport> got;
    // This polls every 20 ms for up to 60 s. report() stays nullopt until the child's last record
    // ends in its NUL.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !(got = report()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->args, args);
}

TEST(Spawn, FailuresCarryTheSystemsTextAndStartNothing) {
    // A bare name with no folder, so the system searches for it and finds nothing.
    const std::string missing = "tl-no-such-program-7f3a";
    auto waited = platform::run_and_wait(missing, {"x"});
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
    auto detached = platform::spawn_detached(missing, {}, {.null_output = true});
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));

    // A NUL would end the command line early and drop what follows it.
    auto program = platform::to_text(wintest::beside_this_program(L"argv_echo.exe"));
    // The length 4 keeps the embedded NUL, which a plain const char* would cut at.
    auto nul = platform::run_and_wait(program, {std::string("a\0 b", 4)});
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error(), platform::system_error_text(ERROR_BAD_ARGUMENTS));
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    // On success the return is the length without the NUL. A failure returns 0, which gives an
    // empty folder name.
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n);
}

TEST_F(Echo, SystemProgramsComeFromTheSystemFolderNeverFromTheWorkingFolder) {
    auto taskkill = platform::system_program(platform::SystemProgram::taskkill);
    ASSERT_TRUE(taskkill.ok()) << taskkill.error();
    EXPECT_EQ(utf16(*taskkill), system_folder() + L"\\taskkill.exe");
    auto powershell = platform::system_program(platform::SystemProgram::powershell);
    ASSERT_TRUE(powershell.ok()) << powershell.error();
    EXPECT_EQ(utf16(*powershell), system_folder() + L"\\WindowsPowerShell\\v1.0\\powershell.exe");

    // A taskkill.exe dropped in the working folder, as a download may leave one there.
    wintest::TempFolder work;
    // The dropped taskkill.exe is really the echo child, so any report appearing means the copy in
    // the working folder ran instead of the system's program.
    ASSERT_TRUE(CopyFileW(wintest::beside_this_program(L"argv_echo.exe").c_str(), (work / L"taskkill.exe").c_str(), TRUE));
    wchar_t before[MAX_PATH];
    DWORD before_size = GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(work.path().c_str()));
    // The hostile case first: by its bare name the system's search finds the dropped one.
    auto searched = platform::run_and_wait("taskkill", {"/F", "/IM", "KrellValdrune.exe"}, {.null_output = true});
    bool dropped_ran = report().has_value();
    // The report is removed so the second check sees only the second run.
    std::filesystem::remove(m_out);
    auto ran = platform::run_and_wait(*taskkill, {"/F", "/IM", "KrellValdrune.exe"}, {.no_window = true, .null_output = true});
    bool dropped_ran_again = report().has_value();
    // The working folder is restored before any ASSERT can return from the test.
    SetCurrentDirectoryW(std::wstring(before, before_size).c_str());
    ASSERT_TRUE(searched.ok()) << searched.error();
    EXPECT_TRUE(dropped_ran) << "the search did not reach the working folder: this test shows nothing";
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_FALSE(dropped_ran_again);
}

TEST_F(Echo, AProgramRunsWhileItsFileHasAProcess) {
    wintest::TempFolder game;
    auto exe = game / L"KrellValdrune.exe";
    ASSERT_TRUE(CopyFileW(wintest::beside_this_program(L"argv_echo.exe").c_str(), exe.c_str(), TRUE));
    wintest::TempFolder elsewhere;
    auto other_copy = elsewhere / L"KrellValdrune.exe";
    ASSERT_TRUE(CopyFileW(exe.c_str(), other_copy.c_str(), TRUE));
    // Nothing has been started from this file yet, so it must read as not running.
    EXPECT_FALSE(platform::program_running(exe));

    auto hold = m_dir / L"hold";
    ASSERT_TRUE(wintest::write_bytes(hold, "x"));
    // The child stays running while the hold file exists. Deleting it further down is what lets
    // the child end.
    wintest::ScopedVariable holding(L"TL_ECHO_HOLD", hold.native());
    ASSERT_TRUE(platform::spawn_detached(platform::to_text(exe), {}, {.no_window = true}).ok());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!report() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(report().has_value());
    EXPECT_TRUE(platform::program_running(exe));
    // Another spelling of the same file, in other case and with the other separator.
    std::wstring spelt = exe.native();
    // Uppercasing and swapping separators keeps the file the same, so program_running must match
    // the file, not the spelling.
    for (auto& c : spelt) c = c == L'\\' ? L'/' : static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(platform::program_running(std::filesystem::path(spelt)));
    // A copy in another folder shares only the name and must not count as running.
    EXPECT_FALSE(platform::program_running(other_copy)) << "same name, another file";

    ASSERT_TRUE(DeleteFileW(hold.c_str()));
    // A wait of its own: the start may have taken most of the first one.
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (platform::program_running(exe) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(platform::program_running(exe));
}

TEST(CurrentExe, IsThisProgramsFullPath) {
    auto exe = platform::current_exe();
    ASSERT_TRUE(exe.ok()) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), L"windows_process_test.exe");
    // beside_this_program(L"") names this program's folder, so its parent_path is that folder.
    EXPECT_EQ(exe->parent_path(), wintest::beside_this_program(L"").parent_path());
}

}  // namespace
