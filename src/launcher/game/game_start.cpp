#include "launcher/game/game_start.h"

#include "launcher/game/game_probe.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tl {
namespace {

// PowerShell ends a single-quoted string at any of these, not only at the apostrophe: U+0027,
// U+2018, U+2019, U+201A, U+201B, in UTF-8.
constexpr std::string_view powershell_single_quotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                         "\xE2\x80\x9B"};

}  // namespace

std::string powershell_single_quoted(std::string_view text) {
    std::string out = "'";
    while (!text.empty()) {
        std::size_t len = 1;
        for (auto quote : powershell_single_quotes) {
            if (!text.starts_with(quote)) continue;
            out += quote;  // written twice, it stands for itself
            len = quote.size();
            break;
        }
        out += text.substr(0, len);
        text.remove_prefix(len);
    }
    return out + "'";
}

std::string powershell_wildcard_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == '*' || c == '?' || c == '`') out += '`';
        out += c;
    }
    return out;
}

std::string powershell_start_command(const std::string& exe, const std::string& dir) {
    // Start-Process resolves both paths as wildcard patterns: a folder such as "Jogos [PT-BR]"
    // would match nothing, or another folder, unless its brackets are escaped.
    return "Start-Process -FilePath " + powershell_single_quoted(powershell_wildcard_escaped(exe)) +
           " -WorkingDirectory " + powershell_single_quoted(powershell_wildcard_escaped(dir)) + " -Verb RunAs";
}

std::vector<std::string> powershell_arguments(const std::string& command) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", command};
}

platform::Result<nlohmann::json> launch_game_action(shell::AppHandle& app, const std::string& storage_location) {
    auto exe = find_game_exe(storage_location);
    if (!exe) return platform::err("Executável não encontrado");
    auto exe_path = platform::from_text(*exe);
    std::string exe_text = platform::to_text(exe_path);
    std::string dir = exe_folder(*exe, storage_location);
    platform::console_line("Launching game: " + exe_text);

    auto command = powershell_start_command(exe_text, dir);
    platform::SpawnOptions options;
    options.no_window = true;
    auto powershell = platform::system_program(platform::SystemProgram::powershell);
    if (!powershell) return platform::err(powershell.error());
    auto started = platform::spawn_detached(*powershell, powershell_arguments(command), options);
    if (!started) return platform::err(started.error());

    // Nothing holds the exit back, so the launcher ends soon after; the page may never read this.
    app.request_exit(0);
    return nlohmann::json{{"status", "ok"}};
}

}  // namespace tl
