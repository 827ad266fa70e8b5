// Temporary: refuses every service call until the capability list and the fs/http groups land.
#include "shell/capabilities.h"
#include "shell/services.h"

namespace shell {
Result<CallScopes> check_call(const CapabilitySet&, std::string_view key, std::string_view, std::string_view, bool) {
    return err(std::string(key) + " not allowed");
}
ServiceGroup http_service() { return {"http", {}}; }
ServiceGroup fs_service() { return {"fs", {}}; }
}  // namespace shell
