#pragma once
// The shell's base folders. The application-data folder is the roaming application-data folder
// ($APPDATA, as on Windows; the XDG data folder when it is unset) followed by the identifier.

#include <optional>
#include <string>
#include <string_view>

#include "shell/service.h"

namespace shell {

struct SystemDirs {
    std::optional<std::string> appdata;  // $APPDATA
    std::string home;
    std::string user_data;  // XDG data folder
    std::string download;
    std::string temp;
};

SystemDirs system_dirs();  // from the environment and GLib
BaseDirs base_dirs(const SystemDirs& system, std::string_view identifier);

}  // namespace shell
