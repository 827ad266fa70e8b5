#pragma once
// The native side of the command bridge: checks every page call (key, origin) and routes it,
// "plugin:<group>|<command>" to the service groups through the capability check, every other
// name to the program's command handler. GTK-free; called on the main thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/capabilities.h"
#include "shell/service.h"

namespace shell {

// The largest message a page may send; the file service carries media files through it.
inline constexpr std::size_t max_bridge_message = 512u * 1024u * 1024u;

struct CallSource {
    bool local_origin = false;  // the page is the shell's own (see page_origin.h)
    std::string_view window_label;
    std::string_view webview_label;
};

class Bridge {
public:
    // `groups` in the order their page scripts run; a later group of the same name is ignored.
    Bridge(std::string key, std::vector<ServiceGroup> groups, CommandHandler handler, const CapabilitySet& caps,
           AppHandle& app, ServiceEnv& env);

    // Answers through `responder`, exactly once, now or later.
    void handle(std::string_view message, const CallSource& source, Responder responder) const;

    const std::vector<ServiceGroup>& groups() const { return m_groups; }

private:
    void route_group(const std::string& cmd, nlohmann::json args, const CallSource& source, Responder responder) const;
    void route_command(const std::string& cmd, nlohmann::json args, Responder responder) const;

    std::string m_key;
    std::vector<ServiceGroup> m_groups;
    CommandHandler m_handler;
    const CapabilitySet& m_caps;
    AppHandle& m_app;
    ServiceEnv& m_env;
};

}  // namespace shell
