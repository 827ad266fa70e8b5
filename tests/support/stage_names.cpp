/*
 * Maps each StageNames value to the relative folders a test stages its profile and game below its
 * root, and to the gtest case label.
 */
#include "support/stage_names.h"

#include "platform/paths.h"

namespace tltest {

std::filesystem::path profile_below_root(StageNames names) {
    if (names == StageNames::plain) return "profile";
    // The parts outside ASCII are built through platform::from_text rather than used as narrow
    // literals.
    return platform::from_text("Users") / platform::from_text("José Gonçalves");
}

std::filesystem::path game_below_root(StageNames names) {
    if (names == StageNames::plain) return "game";
    return platform::from_text("Jogos [PT-BR]") / platform::from_text("Valdrune Gonçalves");
}

std::string names_label(const testing::TestParamInfo<StageNames>& info) {
    return info.param == StageNames::plain ? "plain" : "player";
}

}  // namespace tltest
