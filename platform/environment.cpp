/*
 * Picks the per-user data folder from APPDATA, then the XDG variables, and reads those variables
 * from the live environment.
 */
#include "platform/environment.h"

namespace platform {

std::optional<std::string> roaming_data_folder(const DataFolderVars& vars, PathStyle style) {
    if (vars.appdata && !vars.appdata->empty()) return vars.appdata;
    if (style == PathStyle::windows) return std::nullopt;
    // An unset or relative value fails this test, so a relative XDG_DATA_HOME falls through to
    // HOME.
    auto absolute = [](const std::optional<std::string>& v) { return v && v->starts_with('/'); };
    if (absolute(vars.xdg_data_home)) return vars.xdg_data_home;
    if (absolute(vars.home)) return join(join(*vars.home, ".local", style), "share", style);
    return std::nullopt;
}

std::optional<std::string> roaming_data_folder() {
    return roaming_data_folder({env_text("APPDATA"), env_text("XDG_DATA_HOME"), env_text("HOME")}, native_style);
}

}  // namespace platform
