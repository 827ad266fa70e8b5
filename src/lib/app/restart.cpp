#include "lib/app/restart.h"

#include "launcher/process/process_state.h"
#include "launcher/process/state_paths.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace tl {

namespace {

// Held by the copy that restarts, from before it starts the new one until it has ended. A lock
// file rather than a mark in the new copy's environment: the system drops it when its holder
// ends, however it ends, so the new copy may restart again once the old one is gone, and copies
// started in any other way are held off too.
constexpr const char* restart_lock_name = "restart.lock";

}  // namespace

platform::Result<void> restart_launcher(shell::AppHandle& app) {
    // At most one restart under way: a call while one is (here, or in the copy that is still
    // ending) gets the same answer and starts nothing.
    return RESTART().with([&](RestartUnderWay& restart) -> platform::Result<void> {
        if (restart.started) return {};
        auto lock_path = state_file_path(restart_lock_name);
        if (auto folder = platform::to_exact_text(lock_path.parent_path())) (void)platform::create_folders(*folder);
        auto lock = platform::FileLock::try_take(lock_path);
        if (lock && !*lock) return {};
        // Without a state folder to lock in, this copy still starts only one.
        auto exe = platform::current_exe();
        if (!exe) return platform::err(exe.error());
        // The new copy inherits the working directory, the environment and the standard handles.
        auto program = platform::to_exact_text(*exe);
        if (!program) return platform::err(program.error());
        auto started = platform::spawn_detached(*program, {});
        if (!started) return platform::err(started.error());
        restart.started = true;
        if (lock) restart.lock = std::move(*lock);
        app.request_exit(0);
        return {};
    });
}

}  // namespace tl
