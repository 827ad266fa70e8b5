#pragma once
// The service groups a program registers with Builder::plugin. The shell's other groups (app,
// event, path, window, webview, image, resources, menu, tray) are always present.
// Argument and answer shapes of the groups: bridge_protocol.md beside this header.

#include <string_view>

#include "shell/context.h"
#include "shell/service.h"

namespace shell {

ServiceGroup http_service();    // fetch for the page, limited by the URL scope
ServiceGroup fs_service();      // files for the page, limited by the path scope
ServiceGroup dialog_service();  // native folder chooser and message boxes

// Built-in groups, registered by the shell itself.
ServiceGroup path_service();  // base folders and path text operations
ServiceGroup app_service();   // name, version, identifier, bundle type

// The base folders from the environment as it is now: $HOME (else the account's home), the
// application-data folder $XDG_DATA_HOME (else ~/.local/share) followed by `identifier`, the
// download folder of the user's folder settings (else ~/Downloads), the temporary folder
// ($TMPDIR, else /tmp).
BaseDirs default_base_dirs(std::string_view identifier);

// What ServiceEnv::app_info() holds: {"name", "version", "identifier", "bundleType"}.
nlohmann::json app_info_of(const Identity& identity);

}  // namespace shell
