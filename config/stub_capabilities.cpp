// Temporary: an empty capability list until the real one lands.
#include "config/app_context.h"

namespace tl {
shell::CapabilitySet launcher_capabilities() { return {}; }
}  // namespace tl
