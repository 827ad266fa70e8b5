#include "platform/command_line.h"

namespace platform {

std::string windows_quote_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n backslashes + \" read back as n backslashes and a literal quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes right before the closing quote would escape it: double them.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string out;
    if (program.find_first_of(" \t") != std::string_view::npos) {
        out += '"';
        out += program;
        out += '"';
    } else {
        out += program;
    }
    for (const auto& a : args) {
        out += ' ';
        out += windows_quote_argument(a);
    }
    return out;
}

}  // namespace platform
