// The session bus is looked up once, by the shell, and named in the environment its WebKit
// processes inherit; an environment that names a bus, or a lookup that finds none, stays as it was.

#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>

#include "session_bus.h"
#include "support/scoped_env.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace {

std::optional<std::string> bus_variable() {
    const char* v = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    return v ? std::optional<std::string>(v) : std::nullopt;
}

bool has_machine_id() {
    return g_file_test("/etc/machine-id", G_FILE_TEST_EXISTS) || g_file_test("/var/lib/dbus/machine-id", G_FILE_TEST_EXISTS);
}

TEST(SessionBus, LookedUpOnceWhereTheEnvironmentNamesNone) {
    // GLib would take a bus socket in the user's runtime folder before asking dbus-launch; an
    // empty runtime folder of our own leaves only dbus-launch, stood in for below. GLib keeps the
    // runtime folder it saw first, so this is the process's first look at it.
    tltest::TempDir runtime;
    tltest::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
    ASSERT_EQ(g_get_user_runtime_dir(), runtime.path().string());
    tltest::ScopedEnv display("DISPLAY", ":97");
    if (!has_machine_id()) GTEST_SKIP() << "no machine id: GLib does not autolaunch a bus here";

    struct Case {
        const char* what;
        std::optional<std::string> given;  // the variable before the call
        int exit_code;
        std::string output;                // dbus-launch --binary-syntax: the address, then a NUL
        std::optional<std::string> after;
        std::size_t lookups;
    };
    const std::string found = "unix:path=/tmp/tl-test-bus,guid=0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"found", std::nullopt, 0, found + std::string("\0\x01\x02\x03\x04", 5), found, 1},
        {"a named bus is kept", std::string("unix:path=/run/own/bus"), 0, found + '\0', "unix:path=/run/own/bus", 0},
        {"an empty name is kept", std::string(""), 0, found + '\0', "", 0},
        {"dbus-launch fails", std::nullopt, 1, found + '\0', std::nullopt, 1},
        {"dbus-launch finds nothing", std::nullopt, 0, "", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tltest::StandIns stand_ins({"dbus-launch"}, c.exit_code, c.output);
        tltest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.given);
        shell::pin_session_bus_address();
        EXPECT_EQ(bus_variable(), c.after);
        auto calls = stand_ins.calls("dbus-launch");
        ASSERT_EQ(calls.size(), c.lookups);
        if (c.lookups) {
            EXPECT_EQ(calls[0].at(0).rfind("--autolaunch=", 0), 0u);
        }
    }
}

}  // namespace
