// Temporary bodies until the update road lands.
#include "launcher/game_start.h"
#include "launcher/update_apply.h"
namespace tl {
shell::Result<nlohmann::json> apply_updates(shell::AppHandle&, const std::string&, const std::string&,
                                            const std::string&) {
    return shell::err("not built yet");
}
shell::Result<nlohmann::json> launch_game_action(shell::AppHandle&, const std::string&) {
    return shell::err("not built yet");
}
}  // namespace tl
