// Temporary: the fs and http groups without commands until their handlers land.
#include "shell/services.h"

namespace shell {
ServiceGroup http_service() { return {"http", {}}; }
ServiceGroup fs_service() { return {"fs", {}}; }
}  // namespace shell
