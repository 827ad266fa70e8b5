// The launcher's capability list as the shell checks it: who may call what, and which scopes a
// call receives.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/app_context.h"
#include "shell/capabilities.h"

using shell::check_call;

namespace {

// Built once through tl::launcher_capabilities and shared by every test here.
const shell::CapabilitySet& caps() {
    static const shell::CapabilitySet c = tl::launcher_capabilities();
    return c;
}

// The label is passed as both the window and the view; local false stands for a remote page, as
// the tests below use it.
bool allowed(std::string_view key, std::string_view window = "main", bool local = true) {
    return check_call(caps(), key, window, window, local).ok();
}

TEST(Capabilities, GrantsHundredThirtyCommandsByGroup) {
    std::map<std::string, std::set<std::string>> by_group;
    // Each key has the form plugin:<group>|<command>; substr(7) skips "plugin:", and the set drops
    // keys that are granted more than once.
    for (const auto& [key, grant] : caps().grants) {
        auto bar = key.find('|');
        ASSERT_TRUE(key.starts_with("plugin:") && bar != std::string::npos) << key;
        by_group[key.substr(7, bar - 7)].insert(key.substr(bar + 1));
    }
    // The counts add up to 130, one for each distinct command.
    const std::map<std::string, std::size_t> expected = {
        {"app", 7},  {"event", 4}, {"path", 8},     {"image", 5}, {"resources", 1}, {"menu", 22}, {"tray", 11},
        {"webview", 4}, {"window", 34}, {"dialog", 5}, {"fs", 24}, {"http", 5},
    };
    std::size_t total = 0;
    for (const auto& [group, commands] : by_group) {
        // A group missing from expected must have no commands, so an unexpected group fails here.
        EXPECT_EQ(commands.size(), expected.count(group) ? expected.at(group) : 0) << group;
        total += commands.size();
    }
    EXPECT_EQ(total, 130u);
    // grants keeps repeated keys: 130 distinct keys plus 3 second grants make 133.
    EXPECT_EQ(caps().grants.size(), 133u) << "fetch, fetch_send and fetch_read_body are granted twice";
}

TEST(Capabilities, WhatThePageUsesIsAllowedFromMainOnly) {
    const char* used[] = {
        "plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging", "plugin:event|listen",
        "plugin:event|unlisten", "plugin:path|resolve_directory", "plugin:path|join", "plugin:fs|exists",
        "plugin:fs|mkdir", "plugin:fs|write_file", "plugin:fs|read_text_file", "plugin:fs|remove",
        "plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
        "plugin:http|fetch_cancel_body", "plugin:dialog|open", "plugin:app|version",
    };
    // Each key must pass only for the local page in the window labelled exactly main, compared
    // case-sensitively.
    for (const char* key : used) {
        EXPECT_TRUE(allowed(key)) << key;
        EXPECT_FALSE(allowed(key, "other")) << key << " from another window";
        EXPECT_FALSE(allowed(key, "main", false)) << key << " from a remote page";
        EXPECT_FALSE(allowed(key, "Main")) << key << " label case";
        EXPECT_FALSE(allowed(key, "")) << key << " empty label";
    }
}

TEST(Capabilities, RefusalsNameTheCommand) {
    // Besides ungranted commands: wrong case, a trailing space, a group without a command, empty
    // keys and an extra bar.
    const char* refused[] = {
        "plugin:window|set_title", "plugin:window|show", "plugin:window|create", "plugin:window|destroy",
        "plugin:window|hide", "plugin:window|set_focus", "plugin:window|set_decorations",
        "plugin:window|set_resizable", "plugin:window|set_fullscreen", "plugin:window|set_always_on_top",
        "plugin:window|toggle_maximize", "plugin:shell|open", "plugin:fs|Exists", "plugin:fs|exists ",
        "plugin:http", "check_game_files", "", "plugin:|", "plugin:window|minimize|x",
    };
    for (const char* key : refused) {
        auto r = check_call(caps(), key, "main", "main", true);
        ASSERT_FALSE(r.ok()) << key;
        // The refusal text embeds the key verbatim, even when it is empty.
        EXPECT_EQ(r.error(), "command " + std::string(key) + " not allowed");
    }
}

TEST(Capabilities, CallsReceiveTheirGroupsScopes) {
    const std::string host = "127.0.0.1:8780";  // from config/build_settings.json
    const std::vector<nlohmann::json> url_allow = {nlohmann::json{{"url", "https://" + host + "/*"}},
                                                   nlohmann::json{{"url", "http://" + host + "/*"}}};
    for (const char* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
                            "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
        auto r = check_call(caps(), key, "main", "main", true);
        ASSERT_TRUE(r.ok()) << key;
        // fetch_cancel and fetch_cancel_body, granted once, must get the same list as the three
        // commands granted twice.
        EXPECT_EQ(r->allow, url_allow) << key << ": the unscoped second grant adds nothing";
        EXPECT_TRUE(r->deny.empty());
    }

    auto files = check_call(caps(), "plugin:fs|remove", "main", "main", true);
    ASSERT_TRUE(files.ok());
    std::vector<nlohmann::json> fs_allow = {"$HOME/**", "C:\\**", "D:\\**", "E:\\**", "F:\\**", "G:\\**"};
    for (const char* base : {"$APPDATA", "$DOWNLOAD", "$TEMP"})
        for (int twice = 0; twice < 2; ++twice)
            for (const char* tail : {"", "/**"}) fs_allow.push_back({{"path", std::string(base) + tail}});
    EXPECT_EQ(files->allow, fs_allow);
    EXPECT_TRUE(files->deny.empty());

    auto path = check_call(caps(), "plugin:path|join", "main", "main", true);
    ASSERT_TRUE(path.ok());
    // path|join receives neither allow nor deny entries.
    EXPECT_TRUE(path->allow.empty() && path->deny.empty());
}

TEST(Capabilities, GrantMatchingRules) {
    shell::CapabilitySet c;
    // The grant fields as used here: window patterns, view patterns, a flag, and an optional
    // command scope id.
    c.grants = {
        {"plugin:x|a", {{"main*"}, {}, true, std::nullopt}},
        {"plugin:x|b", {{}, {"view-?"}, true, 1}},
        {"plugin:x|b", {{"main"}, {}, true, 2}},
        {"plugin:x|c", {{"*"}, {}, false, std::nullopt}},
    };
    c.command_scopes = {{1, {{nlohmann::json{{"url", "one"}}}, {}}}, {2, {{}, {nlohmann::json{{"url", "two"}}}}}};
    // Global scopes are keyed by group; only group x's scope applies to plugin:x commands.
    c.global_scopes = {{"x", {{nlohmann::json("g")}, {}}}, {"y", {{nlohmann::json("other group")}, {}}}};

    // "main*" matches the window "main-2" even with an empty view label.
    EXPECT_TRUE(check_call(c, "plugin:x|a", "main-2", "", true).ok());
    EXPECT_FALSE(check_call(c, "plugin:x|a", "side", "main", true).ok()) << "a window pattern is not a view pattern";

    auto by_view = check_call(c, "plugin:x|b", "side", "view-1", true);
    ASSERT_TRUE(by_view.ok());
    // Grant 1 matches by view; its command scope comes first, then group x's global entry, and
    // group y's entry is left out.
    EXPECT_EQ(by_view->allow, (std::vector<nlohmann::json>{{{"url", "one"}}, "g"}));
    EXPECT_TRUE(by_view->deny.empty());

    auto both = check_call(c, "plugin:x|b", "main", "view-1", true);
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(both->allow, (std::vector<nlohmann::json>{{{"url", "one"}}, "g"}));
    // Both b grants match: allow comes from scope 1, deny from scope 2, and the global entry is
    // added once.
    EXPECT_EQ(both->deny, (std::vector<nlohmann::json>{{{"url", "two"}}}));

    EXPECT_FALSE(check_call(c, "plugin:x|c", "main", "main", false).ok()) << "no grant ever admits a remote page";
    // With its flag false, grant c admits neither call, although "*" would match the window.
    EXPECT_FALSE(check_call(c, "plugin:x|c", "main", "main", true).ok());
}

TEST(CapabilitiesDeathTest, GrantNamingAMissingScopeIsABrokenInvariant) {
    shell::CapabilitySet c;
    c.grants = {{"plugin:x|a", {{"main"}, {}, true, 9}}};
    // check_call dies with "missing scope" when a matching grant names an id that is absent from
    // command_scopes.
    EXPECT_DEATH((void)check_call(c, "plugin:x|a", "main", "main", true), "missing scope");
}

}  // namespace
