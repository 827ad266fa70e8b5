#include "lib/app/restart.h"

#include "platform/paths.h"
#include "platform/process.h"

namespace tl {

shell::Result<void> restart_launcher(shell::AppHandle& app) {
    auto exe = platform::current_exe();
    if (!exe) return shell::err(exe.error());
    // The new copy inherits the working directory, the environment and the standard handles.
    auto program = platform::to_exact_text(*exe);
    if (!program) return shell::err(program.error());
    auto started = platform::spawn_detached(*program, {});
    if (!started) return shell::err(started.error());
    app.request_exit(0);
    return {};
}

}  // namespace tl
