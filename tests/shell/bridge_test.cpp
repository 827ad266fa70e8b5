// The native side of the command bridge: every call is checked (key, origin) before anything
// else, "plugin:" names go to the service groups through the capability check and never to the
// command handler, other names go to the handler, and each call gets exactly one answer.

#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge.h"
#include "support/fake_app.h"

namespace {

using nlohmann::json;

// Each refused key in the first test is derived from this one: another letter, one character
// short, or a number.
const std::string key = std::string(64, 'a');

// The smallest ServiceEnv the bridge accepts: the fake app, default dirs and an empty info object.
struct Env : shell::ServiceEnv {
    explicit Env(shell::AppHandle& a) : m_app(a) {}
    shell::AppHandle& app() override { return m_app; }
    const shell::BaseDirs& dirs() const override { return m_dirs; }
    const json& app_info() const override { return m_info; }
    shell::AppHandle& m_app;
    shell::BaseDirs m_dirs;
    json m_info = json::object();
};

// count records how often the responder ran, so each test can require exactly one answer.
struct Answer {
    int count = 0;
    bool ok = false;
    json value;
};

// Every case builds its own Fixture, so the records of what the handler and groups saw never carry
// over between cases.
struct Fixture {
    tltest::FakeApp app;
    Env env{app};
    shell::CapabilitySet caps;
    std::vector<std::string> handled;        // names the command handler saw
    std::vector<json> handled_args;
    std::vector<std::string> group_calls;    // "<group>|<command>" the groups saw
    std::vector<shell::CallScopes> group_scopes;
    std::optional<shell::Bridge> bridge;

    Fixture() {
        // Only fs|exists is tied to scope 1.
        auto grant = [&](const char* k, std::optional<int> scope = std::nullopt) {
            caps.grants.push_back({k, shell::CommandGrant{{"main"}, {}, true, scope}});
        };
        grant("plugin:fs|exists", 1);
        // The grants and the registered commands overlap on purpose. write_file is registered but
        // not granted, unknown_command is granted but not registered, and shell|open is granted
        // with no "shell" group. Each case yields a different error.
        grant("plugin:fs|unknown_command");
        grant("plugin:shell|open");
        grant("plugin:fs|throws");
        // Scope 1 allows paths under $APPDATA. The plugin test expects exactly this allow list to
        // reach the fs|exists call.
        caps.command_scopes.push_back({1, shell::AccessScope{{json{{"path", "$APPDATA/**"}}}, {}}});

        shell::ServiceGroup fs{"fs", {}};
        for (const char* c : {"exists", "write_file"})
            fs.commands[c] = [this, c](shell::ServiceCall& call) {
                group_calls.push_back(std::string("fs|") + c);
                group_scopes.push_back(call.scopes);
                call.responder.resolve(true);
            };
        fs.commands["throws"] = [](shell::ServiceCall&) -> void { throw std::runtime_error("handler broke"); };
        // Every name is recorded first, so tests can prove the handler was never reached.
        // Returning false for anything but list_games is what the tests expect to surface as
        // "Command <name> not found".
        shell::CommandHandler handler = [this](shell::CommandCall& c) {
            handled.push_back(c.name);
            handled_args.push_back(c.args);
            if (c.name == "throwing") throw std::runtime_error("command broke");
            if (c.name != "list_games") return false;
            c.responder.resolve(json::array());
            return true;
        };
        // The bridge is emplaced last because it takes the finished capabilities, groups and
        // handler.
        bridge.emplace(key, std::vector<shell::ServiceGroup>{fs}, handler, caps, app, env);
    }

    // The Answer is read as soon as handle returns, so these tests rely on the answer being given
    // before that.
    Answer call(const std::string& message, bool local = true) {
        Answer a;
        shell::Responder r([&a](bool ok, std::string text) {
            ++a.count;
            a.ok = ok;
            a.value = json::parse(text);
        });
        // The local flag is false for a foreign page; a missing key is still reported first in
        // that case.
        bridge->handle(message, shell::CallSource{local, "main", "main"}, r);
        return a;
    }
    Answer call(const json& message, bool local = true) { return call(message.dump(), local); }
};

// A well-formed call carrying the fixture's key, with {} as its arguments unless given.
json msg(const std::string& cmd, json args = json::object()) { return {{"cmd", cmd}, {"args", args}, {"key", key}}; }

TEST(Bridge, CallsWithoutTheKeyOrFromForeignPagesAreRefused) {
    struct Case {
        const char* what;
        json message;
        bool local;
        const char* error;
    };
    json no_key = msg("list_games");
    no_key.erase("key");
    json wrong = msg("list_games");
    wrong["key"] = std::string(64, 'b');
    json short_key = msg("list_games");
    short_key["key"] = key.substr(1);
    json number_key = msg("list_games");
    number_key["key"] = 1;
    const std::vector<Case> cases = {
        {"no key", no_key, true, "bridge call refused: invalid key"},
        {"wrong key", wrong, true, "bridge call refused: invalid key"},
        {"key prefix", short_key, true, "bridge call refused: invalid key"},
        {"key as number", number_key, true, "bridge call refused: invalid key"},
        {"foreign page with the key", msg("list_games"), false, "bridge call refused: the page's origin is not allowed"},
        {"foreign page, service group", msg("plugin:fs|exists"), false,
         "bridge call refused: the page's origin is not allowed"},
        {"foreign page without key", no_key, false, "bridge call refused: invalid key"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto a = f.call(c.message, c.local);
        EXPECT_EQ(a.count, 1) << c.what;
        EXPECT_FALSE(a.ok) << c.what;
        EXPECT_EQ(a.value, c.error) << c.what;
        // Refused calls never reach dispatch: neither the handler nor any group sees them.
        EXPECT_TRUE(f.handled.empty()) << c.what;
        EXPECT_TRUE(f.group_calls.empty()) << c.what;
    }
}

TEST(Bridge, MalformedMessagesAnswerAnError) {
    // Besides broken JSON, the cases include valid JSON of the wrong shape, a non-string cmd and a
    // missing cmd.
    for (const char* text : {"", "not json", "[]", "42", "\"list_games\"", "{}", R"({"cmd":5,"key":"x"})",
                             R"({"args":{}})", R"({"cmd":"list_games")"}) {
        Fixture f;
        auto a = f.call(std::string(text));
        EXPECT_EQ(a.count, 1) << text;
        EXPECT_FALSE(a.ok) << text;
        EXPECT_EQ(a.value, "malformed bridge message") << text;
        EXPECT_TRUE(f.handled.empty()) << text;
    }
}

TEST(Bridge, MessagesNestedTooDeepAnswerAnErrorAndTheNextCallWorks) {
    // An emit whose payload nests 100,000 levels, keyed as the page would send it.
    auto deep = [](std::size_t levels) {
        std::string payload = std::string(levels, '[') + "1" + std::string(levels, ']');
        return R"({"cmd":"plugin:fs|exists","args":{"payload":)" + payload + R"(},"key":")" + key + "\"}";
    };
    // 127 nested arrays inside the message object and its args object make 129 levels, one over
    // the limit.
    for (std::size_t levels : {std::size_t{100000}, std::size_t{127}}) {
        Fixture f;
        auto a = f.call(deep(levels));
        EXPECT_EQ(a.count, 1) << levels;
        EXPECT_EQ(a.value, "bridge message nested deeper than 128 levels") << levels;
        EXPECT_TRUE(f.group_calls.empty()) << levels;
        // A refused deep message must not leave the bridge stuck: the next ordinary call on the
        // same fixture succeeds.
        EXPECT_TRUE(f.call(msg("list_games")).ok);
    }
    Fixture f;
    // 126 arrays plus the message object and its args object come to exactly the 128-level limit.
    EXPECT_TRUE(f.call(deep(126)).ok);  // with the message and its args: 128 levels
    EXPECT_EQ(f.group_calls, std::vector<std::string>{"fs|exists"});
}

TEST(Bridge, OtherNamesReachTheHandlerAndUnknownOnesAreNotFound) {
    Fixture f;
    auto a = f.call(msg("list_games", {{"x", 1}}));
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, json::array());
    EXPECT_EQ(f.handled_args.back(), json({{"x", 1}}));

    json no_args = msg("list_games");
    no_args.erase("args");
    EXPECT_TRUE(f.call(no_args).ok);
    EXPECT_EQ(f.handled_args.back(), json::object());  // a call without arguments carries {}

    // A case change or a trailing space is another name. "plugin" and "pluginfs|exists" lack the
    // "plugin:" prefix, so the handler gets them and refuses them.
    for (const char* name : {"List_games", "list_games ", "nope", "", "plugin", "pluginfs|exists"}) {
        auto u = f.call(msg(name));
        EXPECT_EQ(u.count, 1) << name;
        EXPECT_FALSE(u.ok) << name;
        EXPECT_EQ(u.value, "Command " + std::string(name) + " not found");
    }
}

TEST(Bridge, PluginNamesGoToTheGroupsAndNeverToTheHandler) {
    struct Case {
        const char* cmd;
        bool ok;
        const char* error;  // when not ok
    };
    // The errors show the order of checks. Grants come first: dialog|open is refused as not
    // allowed although no group exists. Group existence comes next (shell), then registration in
    // the group (unknown_command).
    const std::vector<Case> cases = {
        {"plugin:fs|exists", true, ""},
        {"plugin:fs|write_file", false, "command plugin:fs|write_file not allowed"},  // registered, not granted
        {"plugin:fs|unknown_command", false, "Command plugin:fs|unknown_command not found"},
        {"plugin:shell|open", false, "plugin shell not found"},  // granted, not registered
        {"plugin:dialog|open", false, "command plugin:dialog|open not allowed"},
        {"plugin:fs|throws", false, "handler broke"},
        {"plugin:fs", false, "command plugin:fs not allowed"},
        {"plugin:FS|exists", false, "command plugin:FS|exists not allowed"},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto a = f.call(msg(c.cmd, {{"path", "/x"}}));
        EXPECT_EQ(a.count, 1) << c.cmd;
        EXPECT_EQ(a.ok, c.ok) << c.cmd;
        if (!c.ok) {
            EXPECT_EQ(a.value, c.error) << c.cmd;
        }
        EXPECT_TRUE(f.handled.empty()) << c.cmd;
    }
    Fixture f;
    ASSERT_TRUE(f.call(msg("plugin:fs|exists")).ok);
    ASSERT_EQ(f.group_scopes.size(), 1u);
    // Only the allow list of the grant's own scope reaches the group call.
    EXPECT_EQ(f.group_scopes[0].allow, std::vector<json>{json({{"path", "$APPDATA/**"}})});
}

TEST(Bridge, AHandlerThatThrowsStillAnswersOnce) {
    Fixture f;
    auto a = f.call(msg("throwing"));
    EXPECT_EQ(a.count, 1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "command broke");
}

TEST(Bridge, TooLargeMessagesAreRefusedUnread) {
    Fixture f;
    // One byte over the limit is enough to be refused.
    std::string huge(shell::max_bridge_message + 1, ' ');
    auto a = f.call(huge);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.value, "bridge message too large");
}

}  // namespace
