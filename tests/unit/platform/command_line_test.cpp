// Joining arguments into a Windows command line, checked against the C runtime's splitting
// rules: what the program receives must be exactly what the launcher meant to pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

// The C runtime's splitter (the documented rules for argv[1..]): whitespace separates
// arguments outside quotes; 2n backslashes before a quote give n backslashes and the quote
// toggles quoting; 2n+1 give n backslashes and a literal quote; other backslashes are literal;
// "" inside quotes is a literal quote.
std::vector<std::string> crt_split_arguments(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t bs = 0;
            while (i < line.size() && line[i] == '\\') ++bs, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(bs / 2, '\\');
                if (bs % 2 == 1) {
                    arg += '"';
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (bs > 0) {
                arg.append(bs, '\\');  // the next character is looked at again
            } else {
                arg += line[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

// argv[0]: up to the next whitespace, or between quotes, with no escapes at all.
std::pair<std::string, std::string> crt_split_program(const std::string& line) {
    if (!line.empty() && line[0] == '"') {
        auto end = line.find('"', 1);
        return {line.substr(1, end - 1), line.substr(end + 1)};
    }
    auto end = line.find_first_of(" \t");
    if (end == std::string::npos) return {line, ""};
    return {line.substr(0, end), line.substr(end)};
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string arg, quoted;
    };
    const std::vector<Case> cases = {
        {"-NoProfile", "-NoProfile"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},  // trailing backslash doubled
        {"C:\\plain\\path\\", "C:\\plain\\path\\"},                 // unquoted: backslashes literal
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\\\"", "\"\\\\\\\"\""},      // one backslash then a quote: three backslashes and the quote
        {"a\\\\b", "a\\\\b"},          // backslashes not before a quote stay single
        {"\"", "\"\\\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::windows_quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(WindowsCommandLine, EveryArgumentReadsBackUnchanged) {
    const std::vector<std::string> args = {
        "",
        " ",
        "plain",
        "two words",
        "\"",
        "\"\"",
        "a\"b",
        "\\",
        "\\\\",
        "ends with backslash\\",
        "ends with two\\\\",
        "\\\"quoted\\\"",
        "back\\\\\"slash",
        "C:\\Jogos d'Ouro\\KrellVD\\KrellValdrune.exe",
        "Start-Process -FilePath 'C:\\a b\\x.exe' -WorkingDirectory 'C:\\a b' -Verb RunAs",
        "line\nfeed",
        "ção ünïcode",
    };
    auto line = platform::windows_command_line("powershell", args);
    auto [program, rest] = crt_split_program(line);
    EXPECT_EQ(program, "powershell");
    EXPECT_EQ(crt_split_arguments(rest), args);
}

TEST(WindowsCommandLine, ProgramWithSpacesIsQuotedWithoutEscapes) {
    auto line = platform::windows_command_line("C:\\Program Files\\app\\", {"x"});
    EXPECT_EQ(line, "\"C:\\Program Files\\app\\\" x");
    EXPECT_EQ(crt_split_program(line).first, "C:\\Program Files\\app\\");
    EXPECT_EQ(platform::windows_command_line("taskkill", {}), "taskkill");
}

}  // namespace
