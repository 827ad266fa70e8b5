/*
 * Checks and dispatches page messages. handle rejects oversized, unparsable or malformed JSON, a
 * missing or wrong key and a foreign origin. It then sends "plugin:" names through the capability
 * check to a command of the named service group, and every other name to the single command
 * handler. Every refusal, and every exception thrown while routing, is answered through the
 * responder as a rejection.
 */
#include "bridge.h"

#include <algorithm>
#include <exception>

#include "page_json.h"
#include "platform/secret.h"

namespace shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace

Bridge::Bridge(std::string key, std::vector<ServiceGroup> groups, CommandHandler handler, const CapabilitySet& caps,
               AppHandle& app, ServiceEnv& env)
    : m_key(std::move(key)), m_handler(std::move(handler)), m_caps(caps), m_app(app), m_env(env) {
    // The first group of a name wins: groups fs, event, fs keep fs and event.
    for (auto& g : groups) {
        bool seen = std::any_of(m_groups.begin(), m_groups.end(), [&](const ServiceGroup& s) { return s.name == g.name; });
        if (!seen) m_groups.push_back(std::move(g));
    }
}

void Bridge::handle(std::string_view message, const CallSource& source, Responder responder) const {
    // Checked before parsing, so an oversized text is never parsed.
    if (message.size() > max_bridge_message) return responder.reject("bridge message too large");
    auto parsed = parse_page_json(message, "bridge message");
    if (!parsed) return responder.reject(parsed.error());
    nlohmann::json& msg = *parsed;
    if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
        return responder.reject("malformed bridge message");
    // Checked before anything else: a page without the key, or not ours, learns nothing more.
    auto key = msg.find("key");
    if (key == msg.end() || !key->is_string() || !platform::same_secret(key->get_ref<const std::string&>(), m_key))
        return responder.reject("bridge call refused: invalid key");
    if (!source.local_origin) return responder.reject("bridge call refused: the page's origin is not allowed");

    std::string cmd = msg["cmd"].get<std::string>();
    nlohmann::json args = nlohmann::json::object();
    // Absent args become an empty object; present args pass on as any JSON type.
    if (auto a = msg.find("args"); a != msg.end()) args = std::move(*a);

    // Exceptions never cross into GLib: whatever a handler throws becomes its answer.
    try {
        // The try covers only the synchronous part; a handler that answers later is outside it.
        if (cmd.starts_with(plugin_prefix)) route_group(cmd, std::move(args), source, responder);
        else route_command(cmd, std::move(args), responder);
    } catch (const std::exception& e) {
        responder.reject(e.what());
    } catch (...) {
        responder.reject("command " + cmd + " failed");
    }
}

void Bridge::route_group(const std::string& cmd, nlohmann::json args, const CallSource& source,
                         Responder responder) const {
    // The capability check runs on the full name before it is split, and its scopes go on to the
    // handler.
    auto scopes = check_call(m_caps, cmd, source.window_label, source.webview_label, source.local_origin);
    if (!scopes) return responder.reject(scopes.error());

    // Split at the first bar: "plugin:fs|read" gives group "fs" and command "read"; "plugin:a|b|c"
    // gives command "b|c".
    std::string_view rest = std::string_view(cmd).substr(plugin_prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return responder.reject(not_found(cmd));
    std::string_view group_name = rest.substr(0, bar);
    std::string command(rest.substr(bar + 1));

    auto group = std::find_if(m_groups.begin(), m_groups.end(),
                              [&](const ServiceGroup& g) { return g.name == group_name; });
    if (group == m_groups.end()) return responder.reject("plugin " + std::string(group_name) + " not found");
    auto handler = group->commands.find(command);
    if (handler == group->commands.end()) return responder.reject(not_found(cmd));

    ServiceCall call{command, std::move(args), std::move(*scopes), &m_env, std::move(responder)};
    handler->second(call);
}

void Bridge::route_command(const std::string& cmd, nlohmann::json args, Responder responder) const {
    // The responder is not moved into the call, so it is still used for the not-found answer when
    // no handler is set or the handler declines.
    CommandCall call{cmd, std::move(args), &m_app, responder};
    // A handler that declines leaves the call (and the responder) to us.
    if (!m_handler || !m_handler(call)) responder.reject(not_found(cmd));
}

}  // namespace shell
