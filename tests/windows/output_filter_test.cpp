// The output filter on Windows: the secret never comes out, wherever it is written from or
// however the writes split it, and the last line before exit_now still arrives.

#include <gtest/gtest.h>

#include <string>

#include "platform/output_filter.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "win_test_support.h"

namespace {

TEST(OutputFilter, TheSecretNeverComesOutAndEverythingElseDoes) {
    const std::string secret = "tok-3f9a1c0e7b2d4a6f8e1c3b5d7f9a0c2e";
    wintest::TempFolder dir;
    auto log = dir / L"out.log";
    // bInheritHandle is TRUE so the log handle can be inherited, and a child started while it is
    // our standard output and error can write into the same file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE saved_out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE saved_err = GetStdHandle(STD_ERROR_HANDLE);
    // Both streams go to one file, so the checks below find stdout and stderr lines in one log. No
    // assertion runs until both handles are restored, so a failing check never leaves this test
    // program writing into the log.
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    SetStdHandle(STD_ERROR_HANDLE, file);
    platform::Result<int> code = 0;
    {
        // The variable exists only for the child's run. The child reads its secret from it and the
        // grandchild inherits it.
        wintest::ScopedVariable secret_variable(L"TL_FILTER_SECRET", wintest::utf16(secret));
        code = platform::run_and_wait(platform::to_text(wintest::beside_this_program(L"filter_child.exe")), {});
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
    SetStdHandle(STD_ERROR_HANDLE, saved_err);
    CloseHandle(file);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, 0);

    auto out = wintest::read_bytes(log);
    ASSERT_TRUE(out.has_value());
    // A 12-character prefix is searched: the expected "almost" line carries only 5 characters,
    // while a whole secret, or one joined from the split writes, contains all 12.
    EXPECT_EQ(out->find(secret.substr(0, 12)), std::string::npos) << *out;
    const std::string dots = "\xE2\x80\xA6";
    // The secret becomes dots once per occurrence, so stderr shows two. The split writes still
    // join into one masked line, the grandchild's write is masked, and a 5-character prefix that
    // is no whole secret passes unchanged. "last line" proves the text before exit_now was not
    // lost.
    for (std::string line : {"printf " + dots + " done\n", "split " + dots + " joined\n",
                             "stderr " + dots + dots + "\n", "grandchild " + dots + " end\n",
                             "almost " + secret.substr(0, 5) + "\n", std::string("last line\n")})
        EXPECT_NE(out->find(line), std::string::npos) << line << " in:\n" << *out;
}

TEST(OutputFilter, ASecretOfNoOrTooManyBytesIsRefused) {
    EXPECT_FALSE(platform::hide_in_output(""));
    EXPECT_FALSE(platform::hide_in_output(std::string(257, 'x')));
}

}  // namespace
