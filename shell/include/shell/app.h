#pragma once
// Building and running the application: the builder takes the service groups and the command
// handler, builds the window(s) from the context and runs the GTK event loop.

#include <functional>
#include <memory>

#include "shell/app_handle.h"
#include "shell/context.h"
#include "shell/service.h"

namespace shell {

class AppImpl;

class App {
public:
    explicit App(std::unique_ptr<AppImpl> impl);
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    // Runs the event loop on the calling (main) thread until the last window closes or an exit
    // is requested; gives the exit code. `on_event` may be empty.
    int run(std::function<void(AppHandle&)> on_event = {});

private:
    std::unique_ptr<AppImpl> m_impl;
};

class Builder {
public:
    Builder();  // the shell's defaults, among them a fresh random bridge key
    Builder& plugin(ServiceGroup group);
    Builder& invoke_handler(CommandHandler handler);
    platform::Result<App> build(Context context);

private:
    std::vector<ServiceGroup> m_groups;
    CommandHandler m_handler;
};

}  // namespace shell
