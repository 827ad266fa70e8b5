// Starting the game: the PowerShell command text, the exact arguments "powershell" receives
// (a recording stand-in on PATH), and the launcher's exit after the start.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "launcher/game_start.h"
#include "lib/dispatcher.h"
#include "support/fake_app.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

std::vector<std::string> expected_arguments(const std::string& exe, const std::string& dir) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
            "Start-Process -FilePath '" + exe + "' -WorkingDirectory '" + dir + "' -Verb RunAs"};
}

// Each case pins the whole output of powershell_start_command. One apostrophe becomes two
// ("d'Ouro" gives "d''Ouro"), so the exe "''" becomes four apostrophes inside the quotes, six in
// all. Double quotes, $( ) and backticks pass through unchanged, since they are literal inside
// single quotes, and an empty folder gives ''.
TEST(PowerShellCommand, ApostrophesAreDoubledAndNothingElseChanges) {
    struct Case {
        std::string exe, dir, command;
    };
    const std::vector<Case> cases = {
        {"C:\\KrellVD\\KrellValdrune.exe", "C:\\KrellVD",
         "Start-Process -FilePath 'C:\\KrellVD\\KrellValdrune.exe' -WorkingDirectory 'C:\\KrellVD' -Verb RunAs"},
        {"C:\\Jogos d'Ouro\\KrellVD\\KrellValdrune.exe", "C:\\Jogos d'Ouro\\KrellVD",
         "Start-Process -FilePath 'C:\\Jogos d''Ouro\\KrellVD\\KrellValdrune.exe' -WorkingDirectory "
         "'C:\\Jogos d''Ouro\\KrellVD' -Verb RunAs"},
        {"''", "'", "Start-Process -FilePath '''''' -WorkingDirectory '''' -Verb RunAs"},
        {"a\"$(x)`b", "", "Start-Process -FilePath 'a\"$(x)`b' -WorkingDirectory '' -Verb RunAs"},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::powershell_start_command(c.exe, c.dir), c.command) << c.exe;
    // powershell_arguments appends the given command text after the same five switches, adding no
    // quoting of its own.
    EXPECT_EQ(tl::powershell_arguments("cmd"),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", "cmd"}));
}

// put_exe creates the folder and an executable file in it, which the launcher needs before it
// starts anything (see NothingStartsWithoutAnExecutable).
class GameStart : public testing::Test {
protected:
    void put_exe(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "KrellValdrune.exe") << "MZ";
    }
    tltest::TempDir dir;
    tltest::FakeApp app;
};

TEST_F(GameStart, StartsPowerShellWithTheSixArgumentsThenAsksToExit) {
    tltest::StandIns stand_ins({"powershell"});
    struct Case {
        std::string storage;
        std::string exe_folder;
    };
    // The three layouts are: the executable directly in the storage folder, in a subfolder below
    // it, and in a subfolder of a path that holds an apostrophe.
    const std::vector<Case> cases = {
        {(dir / "plain").string(), (dir / "plain").string()},
        {(dir / "nested").string(), (dir / "nested" / "element").string()},
        {(dir / "Jogos d'Ouro" / "KrellVD").string(), (dir / "Jogos d'Ouro" / "KrellVD" / "valdrune").string()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        put_exe(c.exe_folder);
        // A fresh FakeApp for each case means exit_code reflects this launch only, not an earlier
        // one.
        tltest::FakeApp one;
        auto r = tl::launch_game_action(one, c.storage);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->dump(), R"({"status":"ok"})");
        EXPECT_EQ(one.exit_code(), 0);
        ASSERT_TRUE(stand_ins.wait_for_calls("powershell", i + 1)) << c.storage;
        std::string exe = c.exe_folder + "/KrellValdrune.exe";
        std::string quoted_exe, quoted_dir;
        // The apostrophes are doubled here the same way powershell_start_command does it, so the
        // third case expects "Jogos d''Ouro" in both the file path and the working folder.
        for (char ch : exe) quoted_exe += ch == '\'' ? std::string("''") : std::string(1, ch);
        for (char ch : c.exe_folder) quoted_dir += ch == '\'' ? std::string("''") : std::string(1, ch);
        EXPECT_EQ(stand_ins.calls("powershell")[i], expected_arguments(quoted_exe, quoted_dir)) << c.storage;
    }
}

// With no executable the launch fails with that error, no exit is requested, and powershell is
// never run.
TEST_F(GameStart, NothingStartsWithoutAnExecutable) {
    tltest::StandIns stand_ins({"powershell"});
    auto r = tl::launch_game_action(app, dir.path().string());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Executável não encontrado");
    EXPECT_FALSE(app.exit_code().has_value());
    EXPECT_TRUE(stand_ins.calls("powershell").empty());
}

// PATH holds only an empty folder, so starting powershell fails with ENOENT, which shows up as "os
// error 2". The launcher must then stay open.
TEST_F(GameStart, WithoutPowerShellTheSystemTextComesBackAndTheLauncherStays) {
    put_exe(dir.path());
    std::filesystem::create_directories(dir / "empty-bin");
    tltest::ScopedEnv path("PATH", (dir / "empty-bin").string());
    auto r = tl::launch_game_action(app, dir.path().string());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("os error 2"), std::string::npos) << r.error();
    EXPECT_FALSE(app.exit_code().has_value());
}

// The application handle of a running launcher as far as the exit goes: when the exit request
// cannot be delivered to an event loop, the process ends at once with the code.
class ExitingApp : public tltest::FakeApp {
public:
    // _exit ends the process at once with exactly this code, skipping destructors and atexit
    // handlers.
    void request_exit(int code) override { _exit(code); }
};

// The launch runs in a forked child, so a launch that ends its process does not end the test
// runner. The parent expects exit code 0; 3 or 4 would mean call_command returned, with an ok or
// an error answer.
TEST_F(GameStart, LaunchThroughTheBridgeEndsTheProcessWithCodeZero) {
    put_exe(dir / "element");
    tltest::StandIns stand_ins({"powershell"});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExitingApp exiting;
        auto a = tltest::call_command(exiting, "game_action",
                                      {{"gameId", "valdrune"},
                                       {"action", "launch"},
                                       {"payload", {{"storageLocation", dir.path().string()}}}});
        _exit(a.ok ? 3 : 4);  // reached only when the launch did not end the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child killed by a signal before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(stand_ins.wait_for_calls("powershell", 1));
    auto exe_dir = (dir / "element").string();
    EXPECT_EQ(stand_ins.calls("powershell")[0], expected_arguments(exe_dir + "/KrellValdrune.exe", exe_dir));
}

}  // namespace
