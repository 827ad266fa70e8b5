// Temporary: the app and path groups without commands until their handlers land.
#include "shell/services.h"

namespace shell {
ServiceGroup app_service() { return {"app", {}}; }
ServiceGroup path_service() { return {"path", {}}; }
}  // namespace shell
