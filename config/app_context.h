#pragma once
// The compiled-in application context: identity, the window "main", the embedded front end,
// the default icon and the capability list.

#include "shell/context.h"

namespace tl {

shell::Context create_app_context();

// The capability list with its scopes.
shell::CapabilitySet launcher_capabilities();

}  // namespace tl
