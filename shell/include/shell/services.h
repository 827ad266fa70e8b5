#pragma once
// The service groups a program registers with Builder::plugin. The shell's other groups (app,
// event, path, window, webview, image, resources, menu, tray) are always present.
// Argument and answer shapes of the groups: bridge_protocol.md beside this header.

#include "shell/service.h"

namespace shell {

ServiceGroup http_service();    // fetch for the page, limited by the URL scope
ServiceGroup fs_service();      // files for the page, limited by the path scope
ServiceGroup dialog_service();  // native folder chooser and message boxes

// Always present; the shell adds them itself (not registered through Builder::plugin).
ServiceGroup app_service();   // name, version, identifier, bundle type
ServiceGroup path_service();  // base folders and path helpers

}  // namespace shell
