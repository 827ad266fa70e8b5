#pragma once
// The shell's base folders. The application-data folder is the user's data folder
// (platform::roaming_data_folder: $APPDATA, as on Windows; the XDG data folder when it is unset,
// the rule the back end's state files follow too) followed by the identifier.

#include <optional>
#include <string>
#include <string_view>

#include "shell/service.h"

namespace shell {

struct SystemDirs {
    std::string home;
    std::string roaming;  // the user's data folder
    std::string download;
    std::string temp;
};

SystemDirs system_dirs();  // from the environment and GLib
BaseDirs base_dirs(const SystemDirs& system, std::string_view identifier);

}  // namespace shell
