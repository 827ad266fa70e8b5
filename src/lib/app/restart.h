#pragma once
// restart_launcher: start a second copy of the executable, then end this one with code 0.

#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

platform::Result<void> restart_launcher(shell::AppHandle& app);

}  // namespace tl
