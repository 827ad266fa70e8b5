// Temporary: the http group without commands until its handlers land.
#include "shell/services.h"

namespace shell {
ServiceGroup http_service() { return {"http", {}}; }
}  // namespace shell
