#pragma once
// Environment variables, and the per-user data folder they name.

#include <optional>
#include <string>

#include "platform/paths.h"

namespace platform {

// The variable's value when it is set and valid Unicode (UTF-8 here); nothing otherwise.
std::optional<std::string> env_text(const char* name);

// Sets the variable to `value` (UTF-8 here), or removes it for nothing.
void set_env_text(const char* name, const std::optional<std::string>& value);

// The variables the data folder is found from, each as env_text gives it.
struct DataFolderVars {
    std::optional<std::string> appdata;        // APPDATA
    std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
    std::optional<std::string> home;           // HOME
};

// The folder a user's application data lives in: APPDATA when it is set and not empty (always
// so on Windows, and how tests and other tools choose a folder elsewhere). With the Windows
// style that is all. Otherwise the XDG data folder: XDG_DATA_HOME when it is an absolute path
// (the XDG rule ignores a relative one), else HOME followed by ".local/share" when HOME is
// absolute. Nothing when no rule gives a folder.
std::optional<std::string> roaming_data_folder(const DataFolderVars& vars, PathStyle style);

// The same from the process's environment, read at every call. The shell's page data and the
// back end's state files both live under it.
std::optional<std::string> roaming_data_folder();

}  // namespace platform
