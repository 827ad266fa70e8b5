#include "base_dirs.h"

#include <glib.h>

#include "platform/environment.h"

namespace shell {

SystemDirs system_dirs() {
    SystemDirs d;
    d.home = g_get_home_dir();
    // GLib's answer only when the environment names no folder at all (no APPDATA, XDG_DATA_HOME
    // or HOME): it also asks the user database.
    d.roaming = platform::roaming_data_folder().value_or(g_get_user_data_dir());
    const char* download = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    d.download = download ? download : (std::filesystem::path(d.home) / "Downloads").string();
    d.temp = g_get_tmp_dir();
    return d;
}

BaseDirs base_dirs(const SystemDirs& system, std::string_view identifier) {
    return {system.home, std::filesystem::path(system.roaming) / std::string(identifier), system.download, system.temp};
}

}  // namespace shell
