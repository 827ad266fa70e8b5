// Starting the game: the PowerShell command text, the exact arguments "powershell" receives
// (a recording stand-in on PATH), and the launcher's exit after the start.

#include <gtest/gtest.h>

#include "launcher/game_start.h"

namespace {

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
    EXPECT_EQ(tl::powershell_arguments("cmd"),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", "cmd"}));
}

}  // namespace
