#pragma once
// The Windows command line: Windows hands a program one text, which the C runtime of the
// program splits back into arguments. This is the joining side, a pure function so that it is
// tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument as the C runtime's splitter reads it back unchanged: enclosed in double quotes
// when it is empty or holds a space, tab, line feed, vertical tab or double quote; inside the
// quotes a double quote becomes \" and the backslashes before a double quote (or before the
// closing quote) are doubled. Other backslashes stay as they are.
std::string windows_quote_argument(std::string_view arg);

// The program followed by its arguments, separated by single spaces. The program name follows
// the simpler rule that the system itself applies to it: quoted when it holds a space or tab,
// never escaped (a program name cannot hold a double quote).
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace platform
