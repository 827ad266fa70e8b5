#include "shell/capabilities.h"

#include "platform/process.h"
#include "scope_glob.h"

namespace shell {

namespace {

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& p : patterns)
        if (scope::glob_match(p, label, scope::GlobMode::text)) return true;
    return false;
}

void append(CallScopes& out, const AccessScope& scope) {
    out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
    out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
}

// "plugin:<group>|<command>" → "<group>"; empty for a key of another form.
std::string_view group_of(std::string_view key) {
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix)) return {};
    key.remove_prefix(prefix.size());
    auto bar = key.find('|');
    return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

}  // namespace

platform::Result<CallScopes> check_call(const CapabilitySet& caps, std::string_view key, std::string_view window_label,
                              std::string_view webview_label, bool local_origin) {
    CallScopes scopes;
    bool granted = false;
    for (const auto& [grant_key, grant] : caps.grants) {
        if (grant_key != key) continue;
        // A grant for remote pages would need the URLs it admits, which a grant cannot name, so
        // only grants for the shell's own pages ever match, and only for those pages.
        if (!grant.local_origin || !local_origin) continue;
        if (!any_label_matches(grant.window_labels, window_label) && !any_label_matches(grant.webview_labels, webview_label))
            continue;
        granted = true;
        if (!grant.scope_id) continue;
        bool found = false;
        for (const auto& [id, scope] : caps.command_scopes) {
            if (id != *grant.scope_id) continue;
            append(scopes, scope);
            found = true;
        }
        if (!found) platform::fatal("capability list: grant for " + std::string(key) + " names a missing scope");
    }
    if (!granted) return platform::err("command " + std::string(key) + " not allowed");

    std::string_view group = group_of(key);
    for (const auto& [name, scope] : caps.global_scopes)
        if (name == group) append(scopes, scope);
    return scopes;
}

}  // namespace shell
