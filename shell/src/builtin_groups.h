#pragma once
// The shell's own service groups that need the application: window and event. The others that
// are always present (app, path, webview, image, resources, menu, tray) come from
// builtin_groups.cpp too, so the list lives in one place.

#include <vector>

#include "event_hub.h"
#include "platform/result.h"
#include "shell/service.h"

namespace shell {

// The calling window, as the window group sees it. Main thread only.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void minimize() = 0;
    virtual void close() = 0;
    // Moves the window with the mouse, from the button press that is still held.
    virtual platform::Result<void> start_dragging() = 0;
};

ServiceGroup window_group(WindowControl& window);
ServiceGroup event_group(EventHub& hub, AppHandle& app);

// Every group that is always present, in a fixed order.
std::vector<ServiceGroup> builtin_groups(WindowControl& window, EventHub& hub, AppHandle& app);

}  // namespace shell
