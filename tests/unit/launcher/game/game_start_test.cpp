// Starting the game: the PowerShell command text, the exact arguments "powershell" receives
// (a recording stand-in in place of the system's), and the launcher's exit after the start.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string_view>

#include "launcher/game/game_start.h"
#include "lib/app/dispatcher.h"
#include "platform/paths.h"
#include "support/fake_app.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

using nlohmann::json;

namespace {

TEST(PowerShellCommand, ApostrophesAreDoubledWildcardsEscapedAndNothingElseChanges) {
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
        {"a\"$(x)`b", "", "Start-Process -FilePath 'a\"$(x)``b' -WorkingDirectory '' -Verb RunAs"},
        {"D:\\Jogos [PT-BR]\\KrellValdrune.exe", "D:\\Jogos [PT-BR]",
         "Start-Process -FilePath 'D:\\Jogos `[PT-BR`]\\KrellValdrune.exe' -WorkingDirectory 'D:\\Jogos `[PT-BR`]' "
         "-Verb RunAs"},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::powershell_start_command(c.exe, c.dir), c.command) << c.exe;
    EXPECT_EQ(tl::powershell_arguments("cmd"),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", "cmd"}));
}

// How PowerShell reads a single-quoted string at the start of `text`: any of its five single
// quotes ends it, unless another one follows, which then stands for itself. Gives the string's
// value and moves `text` past it; nothing when `text` does not start with a whole string.
const std::string_view ps_quotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

std::optional<std::string_view> quote_at(std::string_view text) {
    for (auto q : ps_quotes)
        if (text.starts_with(q)) return q;
    return std::nullopt;
}

std::optional<std::string> read_single_quoted(std::string_view& text) {
    auto open = quote_at(text);
    if (!open) return std::nullopt;
    text.remove_prefix(open->size());
    std::string value;
    while (!text.empty()) {
        if (auto q = quote_at(text)) {
            text.remove_prefix(q->size());
            auto second = quote_at(text);
            if (!second) return value;
            value += *second;
            text.remove_prefix(second->size());
            continue;
        }
        value += text.front();
        text.remove_prefix(1);
    }
    return std::nullopt;
}

// How PowerShell's wildcard engine reads a pattern: a backtick makes the next character literal;
// an unescaped "*", "?", "[" or "]" is a wildcard. Gives the one path the pattern can match
// when it holds no wildcard; nothing otherwise.
std::optional<std::string> read_literal_pattern(std::string_view pattern) {
    std::string path;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '`') {
            if (++i == pattern.size()) return std::nullopt;
            path += pattern[i];
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            return std::nullopt;
        } else {
            path += c;
        }
    }
    return path;
}

// Reads the command as PowerShell would: its two single-quoted strings, each then a wildcard
// pattern, must be exactly the two paths, with nothing around them.
void expect_reads_back(const std::string& command, const std::string& exe, const std::string& dir) {
    std::string_view rest = command;
    ASSERT_TRUE(rest.starts_with("Start-Process -FilePath "));
    rest.remove_prefix(std::string_view("Start-Process -FilePath ").size());
    auto file_pattern = read_single_quoted(rest);
    ASSERT_TRUE(file_pattern.has_value());
    EXPECT_EQ(read_literal_pattern(*file_pattern), exe);
    ASSERT_TRUE(rest.starts_with(" -WorkingDirectory "));
    rest.remove_prefix(std::string_view(" -WorkingDirectory ").size());
    auto dir_pattern = read_single_quoted(rest);
    ASSERT_TRUE(dir_pattern.has_value());
    EXPECT_EQ(read_literal_pattern(*dir_pattern), dir);
    EXPECT_EQ(rest, " -Verb RunAs");
}

void expect_command_reads_back(const std::string& exe, const std::string& dir) {
    expect_reads_back(tl::powershell_start_command(exe, dir), exe, dir);
}

TEST(PowerShellCommand, FolderNamesWithWildcardsAndQuotesReadBackAsThemselves) {
    const std::vector<std::string> folders = {
        "D:\\Jogos [PT-BR]",
        "D:\\[",
        "D:\\]",
        "D:\\a*b",
        "D:\\a?b",
        "D:\\[*?]",
        "D:\\`[`]``",
        "D:\\tail`",
        "D:\\Jogos d'Ouro [v2]",
        "D:\\\u2018[\u2019]\u201A*\u201B?'",
        "D:\\[']['']",
        "D:\\\u2019`\u2019",
        "C:\\KrellVD",
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        expect_command_reads_back(folder + "\\KrellValdrune.exe", folder);
    }
    // The hostile case beside them: unescaped, the brackets are a pattern.
    EXPECT_EQ(read_literal_pattern("D:\\Jogos [PT-BR]"), std::nullopt);
}

TEST(PowerShellCommand, HostileFolderNamesStayOneLiteralString) {
    struct Case {
        std::string text, quoted;
    };
    const std::vector<Case> cases = {
        {"C:\\KrellVD", "'C:\\KrellVD'"},
        {"", "''"},
        {"Jogos d'Ouro", "'Jogos d''Ouro'"},
        {"Jogos d\u2019Ouro", "'Jogos d\u2019\u2019Ouro'"},
        {"x\u2019; Remove-Item C:\\ -Recurse; \u2019", "'x\u2019\u2019; Remove-Item C:\\ -Recurse; \u2019\u2019'"},
        {"\u2018a\u201Ab\u201B", "'\u2018\u2018a\u201A\u201Ab\u201B\u201B'"},
        {"'\u2019'", "'''\u2019\u2019'''"},
        {"$(Stop-Computer)", "'$(Stop-Computer)'"},
        {"a`b`'", "'a`b`'''"},
        {"a; b & c | d", "'a; b & c | d'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"%PATH% 100%", "'%PATH% 100%'"},
        // The curly double quotes are literal inside single quotes.
        {"\u201C\u201D\u201E", "'\u201C\u201D\u201E'"},
        // Characters that share the quotes' first bytes are not quotes.
        {"\u2014\u201C\u201F", "'\u2014\u201C\u201F'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tl::powershell_single_quoted(c.text), c.quoted);
        // The whole command reads back as the two literal paths and nothing else.
        expect_command_reads_back(c.text, c.text + "\\dir");
    }
}

class GameStart : public testing::Test {
protected:
    void put_exe(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "KrellValdrune.exe") << "MZ";
    }
    // The path as the back end and the page spell it.
    static std::string text(const std::filesystem::path& p) { return platform::to_text(p); }
    // The six arguments PowerShell receives; their command reads back as `exe` and `dir`.
    static void expect_start_of(const std::vector<std::string>& args, const std::string& exe, const std::string& dir) {
        ASSERT_EQ(args.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
                  (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
        expect_reads_back(args[5], exe, dir);
    }
    tltest::TempDir dir;
    tltest::FakeApp app;
};

// Folder names that PowerShell would read otherwise: apostrophes and the other single quotes,
// brackets (a wildcard range), a backtick; "*" and "?" cannot be in a Windows name and are
// checked on the command text above.
TEST_F(GameStart, StartsPowerShellWithTheSixArgumentsThenAsksToExit) {
    tltest::StandIns stand_ins({"powershell"});
    struct Case {
        std::filesystem::path storage;
        std::filesystem::path exe_folder;
    };
    const std::vector<Case> cases = {
        {dir / "plain", dir / "plain"},
        {dir / "nested", dir / "nested" / "element"},
        {dir / "Jogos d'Ouro" / "KrellVD", dir / "Jogos d'Ouro" / "KrellVD" / "valdrune"},
        {dir / "Jogos d\u2019Ouro", dir / "Jogos d\u2019Ouro" / "element"},
        {dir / "Jogos [PT-BR]", dir / "Jogos [PT-BR]"},
        {dir / "[" / "]", dir / "[" / "]" / "element"},
        {dir / "\u2018\u201A[\u201B]'`", dir / "\u2018\u201A[\u201B]'`"},
        {dir / "tail`", dir / "tail`" / "valdrune"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(text(c.storage));
        put_exe(c.exe_folder);
        tltest::FakeApp one;
        auto r = tl::launch_game_action(one, text(c.storage));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->dump(), R"({"status":"ok"})");
        EXPECT_EQ(one.exit_code(), 0);
        ASSERT_TRUE(stand_ins.wait_for_calls("powershell", i + 1));
        expect_start_of(stand_ins.calls("powershell")[i], text(c.exe_folder / "KrellValdrune.exe"), text(c.exe_folder));
    }
}

// No executable, or one that an extraction which has not completed may have half written.
TEST_F(GameStart, NothingStartsWithoutAnInstalledExecutable) {
    tltest::StandIns stand_ins({"powershell"});
    struct Case {
        std::filesystem::path storage;
        std::filesystem::path exe_folder;  // empty: none
        std::filesystem::path marker_folder;
    };
    const std::vector<Case> cases = {
        {dir / "none", {}, {}},
        {dir / "a", dir / "a" / "element", dir / "a"},
        {dir / "b" / "valdrune", dir / "b" / "valdrune", dir / "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.storage));
        if (!c.exe_folder.empty()) put_exe(c.exe_folder);
        if (!c.marker_folder.empty()) std::ofstream(c.marker_folder / "valdrune.zip.extracting") << "";
        tltest::FakeApp one;
        auto r = tl::launch_game_action(one, text(c.storage));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Executável não encontrado");
        EXPECT_FALSE(one.exit_code().has_value());
    }
    EXPECT_TRUE(stand_ins.calls("powershell").empty());
}

TEST_F(GameStart, WithoutPowerShellTheSystemTextComesBackAndTheLauncherStays) {
    put_exe(dir.path());
    tltest::StandIns none({});
    auto r = tl::launch_game_action(app, text(dir.path()));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("os error 2"), std::string::npos) << r.error();
    EXPECT_FALSE(app.exit_code().has_value());
}

// The launcher ends at that exit request: the page may never read the answer.
TEST_F(GameStart, LaunchThroughTheBridgeAsksToExitWithCodeZero) {
    put_exe(dir / "element");
    tltest::StandIns stand_ins({"powershell"});
    auto a = tltest::call_command(app, "game_action",
                                  {{"gameId", "valdrune"},
                                   {"action", "launch"},
                                   {"payload", {{"storageLocation", text(dir.path())}}}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"status":"ok"})");
    EXPECT_EQ(app.exit_code(), 0);
    ASSERT_TRUE(stand_ins.wait_for_calls("powershell", 1));
    expect_start_of(stand_ins.calls("powershell")[0], text(dir / "element" / "KrellValdrune.exe"), text(dir / "element"));
}

}  // namespace
