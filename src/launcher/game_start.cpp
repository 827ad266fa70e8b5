/*
 * Starts the game found in a storage folder with elevation: the executable path and its folder are
 * quoted into a Start-Process command, a detached PowerShell with no window runs it, and the
 * launcher is then asked to exit.
 */
#include "launcher/game_start.h"

#include "launcher/game_probe.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tl {
namespace {

// Wraps `text` in apostrophes and writes each apostrophe inside it twice, so "it's" becomes
// 'it''s'.
std::string single_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::string powershell_start_command(const std::string& exe, const std::string& dir) {
    return "Start-Process -FilePath " + single_quoted(exe) + " -WorkingDirectory " + single_quoted(dir) +
           " -Verb RunAs";
}

// PowerShell reads everything after -Command as the command, so it must stay the last argument.
std::vector<std::string> powershell_arguments(const std::string& command) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", command};
}

shell::Result<nlohmann::json> launch_game_action(shell::AppHandle& app, const std::string& storage_location) {
    auto exe = find_game_exe(storage_location);
    if (!exe) return shell::err("Executável não encontrado");
    auto exe_path = platform::from_text(*exe);
    std::string exe_text = platform::to_text(exe_path);
    // The game runs in its executable's folder; a bare name such as "game.exe" has no parent path,
    // so the storage folder is used instead.
    std::string dir = exe_path.has_parent_path() ? platform::to_text(exe_path.parent_path()) : storage_location;
    platform::console_line("Launching game: " + exe_text);

    auto command = powershell_start_command(exe_text, dir);
    platform::SpawnOptions options;
    options.no_window = true;
    // A detached process is not tied to the launcher, so the game keeps running after the launcher
    // exits below.
    auto started = platform::spawn_detached("powershell", powershell_arguments(command), options);
    if (!started) return shell::err(started.error());

    // Nothing holds the exit back, so the launcher ends soon after; the page may never read this.
    app.request_exit(0);
    return nlohmann::json{{"status", "ok"}};
}

}  // namespace tl
