// Temporary bodies until the download road lands.
#include "launcher/download_control.h"
#include "launcher/game_actions.h"
#include "launcher/game_probe.h"

namespace tl {
// Returns JSON null, so no game files are reported.
nlohmann::json check_game_files(const std::string&) { return nullptr; }
// No game executable is ever found.
std::optional<std::string> find_game_exe(const std::string&) { return std::nullopt; }
// Gives back its argument unchanged as the game folder.
std::string game_dir_of(const std::string& f) { return f; }
// The pause, resume and cancel controls do nothing.
void pause_download(shell::AppHandle&) {}
void resume_download() {}
void cancel_download() {}
// Fails with "not built yet" whatever the arguments.
shell::Result<nlohmann::json> game_action(shell::AppHandle&, const std::string&, const std::string&,
                                          const nlohmann::json&) {
    return shell::err("not built yet");
}
}  // namespace tl

#include "launcher/downloader.h"
namespace tl {
// Fails at once with "not built yet" and writes no file.
shell::Result<void> download_file(shell::AppHandle&, const std::string&, const std::string&, const std::string&,
                                  std::uint64_t) {
    return shell::err("not built yet");
}
}  // namespace tl
