// Start-up: turns the application shell into the launcher.

#include <optional>

#include "config/app_context.h"
#include "lib/app/dispatcher.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "shell/app.h"
#include "shell/services.h"

int main() {
    // Command-line arguments are never read: everything the launcher needs is compiled in.
    shell::Builder builder;
    builder.plugin(shell::http_service()).plugin(shell::fs_service()).plugin(shell::dialog_service());
    builder.invoke_handler(tl::dispatch_command);

    std::optional<shell::Context> context;
    constexpr std::size_t context_stack = 8 * 1024 * 1024;
    auto started = platform::run_on_thread("app-context", context_stack, [&] { context = tl::create_app_context(); });
    if (!started) platform::fatal(started.error());

    auto app = builder.build(std::move(*context));
    if (!app) platform::fatal("error while running the application: " + app.error());
    platform::exit_now(app->run());
}
