// Temporary: the dialog group without commands until the native folder chooser lands.
#include "shell/services.h"

namespace shell {
ServiceGroup dialog_service() { return {"dialog", {}}; }
}  // namespace shell
