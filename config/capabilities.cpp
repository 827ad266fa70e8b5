// The capability list: what the page may call of the shell's service groups, from which window
// and page, and which URLs and paths those calls may reach. The launcher's own commands stand
// outside it.

#include <array>
#include <string_view>

#include "config/app_context.h"

#ifndef TL_UPDATE_HOST
#error "TL_UPDATE_HOST (host[:port] of the update base URL) comes from config/build_settings.json"
#endif

namespace tl {

namespace {

using namespace std::string_view_literals;

constexpr auto granted_commands = std::to_array<std::string_view>({
    // application information
    "plugin:app|bundle_type"sv, "plugin:app|identifier"sv, "plugin:app|name"sv, "plugin:app|register_listener"sv,
    "plugin:app|remove_listener"sv, "plugin:app|version"sv, "plugin:app|shell_version"sv,
    // events
    "plugin:event|emit"sv, "plugin:event|emit_to"sv, "plugin:event|listen"sv, "plugin:event|unlisten"sv,
    // paths
    "plugin:path|basename"sv, "plugin:path|dirname"sv, "plugin:path|extname"sv, "plugin:path|is_absolute"sv,
    "plugin:path|join"sv, "plugin:path|normalize"sv, "plugin:path|resolve"sv, "plugin:path|resolve_directory"sv,
    // images
    "plugin:image|from_bytes"sv, "plugin:image|from_path"sv, "plugin:image|new"sv, "plugin:image|rgba"sv,
    "plugin:image|size"sv,
    // resources
    "plugin:resources|close"sv,
    // menus
    "plugin:menu|append"sv, "plugin:menu|create_default"sv, "plugin:menu|get"sv, "plugin:menu|insert"sv,
    "plugin:menu|is_checked"sv, "plugin:menu|is_enabled"sv, "plugin:menu|items"sv, "plugin:menu|new"sv,
    "plugin:menu|popup"sv, "plugin:menu|prepend"sv, "plugin:menu|remove"sv, "plugin:menu|remove_at"sv,
    "plugin:menu|set_accelerator"sv, "plugin:menu|set_as_app_menu"sv, "plugin:menu|set_as_help_menu_for_nsapp"sv,
    "plugin:menu|set_as_window_menu"sv, "plugin:menu|set_as_windows_menu_for_nsapp"sv, "plugin:menu|set_checked"sv,
    "plugin:menu|set_enabled"sv, "plugin:menu|set_icon"sv, "plugin:menu|set_text"sv, "plugin:menu|text"sv,
    // tray icons
    "plugin:tray|get_by_id"sv, "plugin:tray|new"sv, "plugin:tray|remove_by_id"sv, "plugin:tray|set_icon"sv,
    "plugin:tray|set_icon_as_template"sv, "plugin:tray|set_menu"sv, "plugin:tray|set_show_menu_on_left_click"sv,
    "plugin:tray|set_temp_dir_path"sv, "plugin:tray|set_title"sv, "plugin:tray|set_tooltip"sv,
    "plugin:tray|set_visible"sv,
    // web views
    "plugin:webview|get_all_webviews"sv, "plugin:webview|internal_toggle_devtools"sv,
    "plugin:webview|webview_position"sv, "plugin:webview|webview_size"sv,
    // windows: queries
    "plugin:window|available_monitors"sv, "plugin:window|current_monitor"sv, "plugin:window|cursor_position"sv,
    "plugin:window|get_all_windows"sv, "plugin:window|inner_position"sv, "plugin:window|inner_size"sv,
    "plugin:window|is_always_on_top"sv, "plugin:window|is_closable"sv, "plugin:window|is_decorated"sv,
    "plugin:window|is_enabled"sv, "plugin:window|is_focused"sv, "plugin:window|is_fullscreen"sv,
    "plugin:window|is_maximizable"sv, "plugin:window|is_maximized"sv, "plugin:window|is_minimizable"sv,
    "plugin:window|is_minimized"sv, "plugin:window|is_resizable"sv, "plugin:window|is_visible"sv,
    "plugin:window|monitor_from_point"sv, "plugin:window|outer_position"sv, "plugin:window|outer_size"sv,
    "plugin:window|primary_monitor"sv, "plugin:window|scale_factor"sv, "plugin:window|theme"sv,
    "plugin:window|title"sv,
    // windows: actions
    "plugin:window|center"sv, "plugin:window|close"sv, "plugin:window|internal_toggle_maximize"sv,
    "plugin:window|maximize"sv, "plugin:window|minimize"sv, "plugin:window|set_position"sv,
    "plugin:window|set_size"sv, "plugin:window|start_dragging"sv, "plugin:window|unmaximize"sv,
    // native dialogs
    "plugin:dialog|ask"sv, "plugin:dialog|confirm"sv, "plugin:dialog|message"sv, "plugin:dialog|open"sv,
    "plugin:dialog|save"sv,
    // files
    "plugin:fs|copy_file"sv, "plugin:fs|create"sv, "plugin:fs|exists"sv, "plugin:fs|fstat"sv,
    "plugin:fs|ftruncate"sv, "plugin:fs|lstat"sv, "plugin:fs|mkdir"sv, "plugin:fs|open"sv, "plugin:fs|read"sv,
    "plugin:fs|read_dir"sv, "plugin:fs|read_file"sv, "plugin:fs|read_text_file"sv,
    "plugin:fs|read_text_file_lines"sv, "plugin:fs|read_text_file_lines_next"sv, "plugin:fs|remove"sv,
    "plugin:fs|rename"sv, "plugin:fs|seek"sv, "plugin:fs|stat"sv, "plugin:fs|truncate"sv, "plugin:fs|unwatch"sv,
    "plugin:fs|watch"sv, "plugin:fs|write"sv, "plugin:fs|write_file"sv, "plugin:fs|write_text_file"sv,
    // HTTP fetch (their grants carry the command scopes below)
    "plugin:http|fetch"sv, "plugin:http|fetch_cancel"sv, "plugin:http|fetch_cancel_body"sv,
    "plugin:http|fetch_read_body"sv, "plugin:http|fetch_send"sv,
});
// Pins the list at 130 entries, so adding or removing a command fails to build until this count
// changes with it.
static_assert(granted_commands.size() == 130);

// Links an HTTP command to the id its grant carries; launcher_capabilities stores one command
// scope under each of these ids, so an id here with no matching entry in http_scopes would point
// at nothing.
struct HttpScope {
    std::string_view command;
    int scope_id;
};
constexpr HttpScope http_scopes[] = {
    {"plugin:http|fetch", 1},           {"plugin:http|fetch_cancel", 2},    {"plugin:http|fetch_send", 3},
    {"plugin:http|fetch_read_body", 4}, {"plugin:http|fetch_cancel_body", 5},
};

// These three are granted a second time without a scope; the extra grant widens nothing.
constexpr std::string_view unscoped_again[] = {"plugin:http|fetch", "plugin:http|fetch_send",
                                               "plugin:http|fetch_read_body"};

// Linear search over the five HTTP entries: "plugin:http|fetch_send" gives 3, while any command
// outside the table, such as "plugin:fs|read", gives nullopt and so gets a grant without a command
// scope.
std::optional<int> scope_of(std::string_view command) {
    for (const auto& s : http_scopes)
        if (s.command == command) return s.scope_id;
    return std::nullopt;
}

// Every grant names the single window "main"; the scope id, when present, is the key of an entry
// in command_scopes.
shell::CommandGrant grant_for_main(std::optional<int> scope_id) {
    return shell::CommandGrant{{"main"}, {}, true, scope_id};
}

// TL_UPDATE_HOST must expand to a string literal for this line to compile. Each command scope
// allows any path under that host over both https and http, and its deny list is left empty.
shell::AccessScope update_host_scope() {
    const std::string host = TL_UPDATE_HOST;
    return {{nlohmann::json{{"url", "https://" + host + "/*"}}, nlohmann::json{{"url", "http://" + host + "/*"}}}, {}};
}

// The allow list starts with six bare patterns: the home subtree and drives C to G. Each of the
// three named bases is then added both as itself and as its subtree, and the inner loop runs
// twice, so twelve path objects follow. The deny list stays empty.
shell::AccessScope fs_scope() {
    shell::AccessScope scope;
    for (const char* bare : {"$HOME/**", "C:\\**", "D:\\**", "E:\\**", "F:\\**", "G:\\**"}) scope.allow.emplace_back(bare);
    for (const char* base : {"$APPDATA", "$DOWNLOAD", "$TEMP"}) {
        for (int twice = 0; twice < 2; ++twice) {
            scope.allow.push_back(nlohmann::json{{"path", base}});
            scope.allow.push_back(nlohmann::json{{"path", std::string(base) + "/**"}});
        }
    }
    return scope;
}

}  // namespace

// Grants come first, in list order, then the three unscoped repeats, for 133 grants. The five
// command scopes, keyed 1 to 5, and the single global "fs" scope follow.
shell::CapabilitySet launcher_capabilities() {
    shell::CapabilitySet caps;
    // For example, "plugin:http|fetch" is granted with scope 1, while "plugin:app|name" is granted
    // with none.
    for (auto command : granted_commands) caps.grants.emplace_back(std::string(command), grant_for_main(scope_of(command)));
    for (auto command : unscoped_again) caps.grants.emplace_back(std::string(command), grant_for_main(std::nullopt));
    // Every scope id from http_scopes gets the same update-host scope, so all five fetch commands
    // can reach the same URLs.
    for (const auto& s : http_scopes) caps.command_scopes.emplace_back(s.scope_id, update_host_scope());
    caps.global_scopes.emplace_back("fs", fs_scope());
    return caps;
}

}  // namespace tl
