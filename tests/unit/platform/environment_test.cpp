// The user's data folder: which variable wins, and what is ignored.

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "support/scoped_env.h"

using platform::DataFolderVars;
using platform::PathStyle;

namespace {

// The three variables are handed in directly, so the choice between them is tested without
// touching the process environment. The rows show their order as APPDATA, XDG_DATA_HOME, HOME.
TEST(DataFolder, AppDataElseTheXdgDataFolder) {
    struct Case {
        const char* name;
        DataFolderVars vars;
        // One expected result per path style; under the windows style only a nonempty APPDATA
        // gives a folder.
        std::optional<std::string> posix, windows;
    };
    // Posix order, as the rows show: a nonempty APPDATA as given (even a drive path), else an
    // absolute XDG_DATA_HOME, else an absolute HOME with one trailing slash dropped before
    // ".local/share" is added, so "/home/p/" and "/" give "/home/p/.local/share" and
    // "/.local/share". A relative XDG_DATA_HOME falls through to HOME, but a relative HOME gives
    // nothing.
    const Case cases[] = {
        {"APPDATA wins", {"/roam", "/xdg", "/home/p"}, "/roam", "/roam"},
        {"Windows APPDATA", {"C:\\Users\\p\\AppData\\Roaming", std::nullopt, std::nullopt},
         "C:\\Users\\p\\AppData\\Roaming", "C:\\Users\\p\\AppData\\Roaming"},
        {"XDG_DATA_HOME", {std::nullopt, "/xdg", "/home/p"}, "/xdg", std::nullopt},
        {"empty APPDATA counts as unset", {"", "/xdg", "/home/p"}, "/xdg", std::nullopt},
        {"HOME's .local/share", {std::nullopt, std::nullopt, "/home/p"}, "/home/p/.local/share", std::nullopt},
        {"HOME with a trailing slash", {std::nullopt, std::nullopt, "/home/p/"}, "/home/p/.local/share", std::nullopt},
        {"HOME is /", {std::nullopt, std::nullopt, "/"}, "/.local/share", std::nullopt},
        {"empty XDG_DATA_HOME", {std::nullopt, "", "/home/p"}, "/home/p/.local/share", std::nullopt},
        {"relative XDG_DATA_HOME is ignored", {std::nullopt, "data", "/home/p"}, "/home/p/.local/share", std::nullopt},
        {"relative HOME is ignored", {std::nullopt, std::nullopt, "home/p"}, std::nullopt, std::nullopt},
        {"nothing known", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
        {"empty HOME", {std::nullopt, std::nullopt, ""}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::roaming_data_folder(c.vars, PathStyle::posix), c.posix) << c.name;
        EXPECT_EQ(platform::roaming_data_folder(c.vars, PathStyle::windows), c.windows) << c.name;
    }
}

// The overload without arguments is called again after each change, so a value kept from an
// earlier call would fail the next expectation.
TEST(DataFolder, ReadFromTheEnvironmentAtEveryCall) {
    // Windows reads APPDATA alone: there the other variables change nothing.
    const bool windows = platform::native_style == PathStyle::windows;
    // The expectation for each column is chosen by the native style, because on Windows the HOME
    // and XDG results both become nullopt.
    const std::optional<std::string> from_home = windows ? std::nullopt : std::optional<std::string>("/home/p/.local/share");
    const std::optional<std::string> from_xdg = windows ? std::nullopt : std::optional<std::string>("/xdg");
    // Starting with APPDATA and XDG_DATA_HOME unset and HOME set makes the first result the HOME
    // fallback, whatever the machine's own environment holds.
    tltest::ScopedEnv appdata{"APPDATA", std::nullopt};
    tltest::ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
    tltest::ScopedEnv home{"HOME", "/home/p"};
    EXPECT_EQ(platform::roaming_data_folder(), from_home);
    xdg.set("/xdg");
    EXPECT_EQ(platform::roaming_data_folder(), from_xdg);
#ifndef _WIN32
    // A variable's value on Windows is UTF-16 and set here from UTF-8: it cannot hold these bytes.
    xdg.set("/xdg/bad\xFF");  // not valid Unicode: as if unset
    EXPECT_EQ(platform::roaming_data_folder(), from_home);
    xdg.set("/xdg");
#endif
    appdata.set("/roam");
    // A nonempty APPDATA wins on both styles, even over the "/xdg" still set, hence one literal
    // rather than a per-platform value.
    EXPECT_EQ(platform::roaming_data_folder(), "/roam");
    appdata.set("");  // empty counts as unset
    // XDG_DATA_HOME is still "/xdg" here, so the posix fallback is the XDG folder, not HOME's.
    EXPECT_EQ(platform::roaming_data_folder(), from_xdg);
    appdata.set(std::nullopt);
    home.set(std::nullopt);
    xdg.set(std::nullopt);
    // With all three variables unset there is no folder on any platform.
    EXPECT_EQ(platform::roaming_data_folder(), std::nullopt);
}

}  // namespace
