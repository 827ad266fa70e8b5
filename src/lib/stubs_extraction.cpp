// Temporary bodies until the extraction lands.
#include "lib/extraction_commands.h"

namespace tl {
// Fails every call with the same fixed text, whatever the arguments.
shell::Result<std::string> extract_game_files(shell::AppHandle&, const std::string&, std::optional<bool>,
                                              std::optional<std::uint64_t>) {
    return shell::err("not built yet");
}
// Gives back the same acknowledgement text without raising any flag or printing.
std::string cancel_extraction() { return "Cancelamento solicitado"; }
shell::Result<nlohmann::json> get_file_size(const std::string&) { return shell::err("not built yet"); }
}  // namespace tl
namespace tl {
// Does nothing and prints nothing.
void extract_task(shell::AppHandle&, std::string, std::optional<bool>, std::optional<std::uint64_t>) {}
}  // namespace tl
