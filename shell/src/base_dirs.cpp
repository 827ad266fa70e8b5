#include "base_dirs.h"

#include <glib.h>

#include "platform/environment.h"

namespace shell {

SystemDirs system_dirs() {
    SystemDirs d;
    d.appdata = platform::env_text("APPDATA");
    d.home = g_get_home_dir();
    d.user_data = g_get_user_data_dir();
    const char* download = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    d.download = download ? download : (std::filesystem::path(d.home) / "Downloads").string();
    d.temp = g_get_tmp_dir();
    return d;
}

BaseDirs base_dirs(const SystemDirs& system, std::string_view identifier) {
    std::filesystem::path roaming = system.appdata && !system.appdata->empty() ? *system.appdata : system.user_data;
    return {system.home, roaming / std::string(identifier), system.download, system.temp};
}

}  // namespace shell
