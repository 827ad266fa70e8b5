/*
 * Builds the shell's fixed service groups: window commands that drive a WindowControl, and event
 * commands that check the page's arguments before handing them to EventHub or AppHandle. Every
 * command answers once through the call's responder, rejecting with the first failed check's text
 * or resolving with its result. builtin_groups lists the always-present groups in order, the last
 * five with no commands.
 */
#include "builtin_groups.h"

#include "shell/services.h"

namespace shell {

namespace {

// A non-object argument counts as a missing key, so a call sent with an array or null gets the
// missing-key error.
platform::Result<std::string> event_name(const nlohmann::json& args) {
    auto it = args.is_object() ? args.find("event") : args.end();
    if (it == args.end() || !it->is_string()) return platform::err("missing required key event");
    const auto& name = it->get_ref<const std::string&>();
    if (!valid_event_name(name)) return platform::err("invalid event name: " + name);
    return name;
}

// Only unsigned JSON integers pass: -1, 1.5 or "7" all give the missing-key error. Callers run
// event_name first, which rejects non-object args, so find here only sees an object.
platform::Result<std::uint64_t> handler_id(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_unsigned()) return platform::err(std::string("missing required key ") + key);
    return it->get<std::uint64_t>();
}

}  // namespace

ServiceGroup window_group(WindowControl& window) {
    ServiceGroup g{"window", {}};
    g.commands["minimize"] = [&window](ServiceCall& c) {
        window.minimize();
        c.responder.resolve(nullptr);
    };
    g.commands["close"] = [&window](ServiceCall& c) {
        // Answered first: closing ends the loop, and the page goes with it.
        c.responder.resolve(nullptr);
        window.close();
    };
    g.commands["start_dragging"] = [&window](ServiceCall& c) {
        auto r = window.start_dragging();
        if (r) c.responder.resolve(nullptr);
        else c.responder.reject(r.error());
    };
    return g;
}

ServiceGroup event_group(EventHub& hub, AppHandle& app) {
    ServiceGroup g{"event", {}};
    g.commands["listen"] = [&hub](ServiceCall& c) {
        auto name = event_name(c.args);
        if (!name) return c.responder.reject(name.error());
        auto id = handler_id(c.args, "handler");
        if (!id) return c.responder.reject(id.error());
        auto r = hub.listen(*name, *id);
        if (!r) return c.responder.reject(r.error());
        // Resolves with the page's own handler id, the same id unlisten later takes as eventId.
        c.responder.resolve(*id);
    };
    g.commands["unlisten"] = [&hub](ServiceCall& c) {
        auto name = event_name(c.args);
        if (!name) return c.responder.reject(name.error());
        auto id = handler_id(c.args, "eventId");
        if (!id) return c.responder.reject(id.error());
        hub.unlisten(*name, *id);
        c.responder.resolve(nullptr);
    };
    g.commands["emit"] = [&app](ServiceCall& c) {
        auto name = event_name(c.args);
        if (!name) return c.responder.reject(name.error());
        // A missing payload becomes JSON null, so {"event":"ready"} emits "ready" with the text
        // null.
        auto payload = c.args.contains("payload") ? c.args["payload"] : nlohmann::json(nullptr);
        auto r = app.emit(*name, payload.dump());
        if (!r) return c.responder.reject(r.error());
        c.responder.resolve(nullptr);
    };
    return g;
}

std::vector<ServiceGroup> builtin_groups(WindowControl& window, EventHub& hub, AppHandle& app) {
    std::vector<ServiceGroup> out;
    out.push_back(app_service());
    out.push_back(event_group(hub, app));
    out.push_back(path_service());
    out.push_back(window_group(window));
    // These names are registered as groups but carry no commands.
    for (const char* name : {"webview", "image", "resources", "menu", "tray"}) out.push_back({name, {}});
    return out;
}

}  // namespace shell
