#pragma once
// The compiled-in capability list: which service-group commands the page may call, from which
// window and origin, and with which scopes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "shell/service.h"

namespace shell {

struct CommandGrant {
    std::vector<std::string> window_labels;   // wildcard patterns
    std::vector<std::string> webview_labels;  // wildcard patterns
    bool local_origin = true;                 // only the shell's own pages
    std::optional<int> scope_id;              // a command scope, when the grant carries one
};

struct AccessScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct CapabilitySet {
    // key: "plugin:<group>|<command>"
    std::vector<std::pair<std::string, CommandGrant>> grants;
    std::vector<std::pair<int, AccessScope>> command_scopes;
    std::vector<std::pair<std::string, AccessScope>> global_scopes;  // by group name
};

// Checks a page call before it runs. `local_origin` is true only for pages the shell serves
// itself (the asset scheme, or the development server in a development run). On success gives
// the scope values for the call; otherwise the shell's not-allowed error naming the command.
platform::Result<CallScopes> check_call(const CapabilitySet& caps, std::string_view key, std::string_view window_label,
                              std::string_view webview_label, bool local_origin);

}  // namespace shell
