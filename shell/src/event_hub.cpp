/*
 * Tracks, per event name, the handler ids the page listens with, and builds the script that
 * delivers an event to them. Unlisten drops a name once its last handler goes, so delivery_script
 * returns a script only while some handler waits.
 */
#include "event_hub.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace shell {

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

platform::Result<void> EventHub::listen(std::string_view event, std::uint64_t handler) {
    if (!valid_event_name(event)) return platform::err("invalid event name: " + std::string(event));
    auto& ids = m_listeners[std::string(event)];
    // A repeated listen for the same handler is ignored, so one event reaches each handler once.
    if (std::find(ids.begin(), ids.end(), handler) == ids.end()) ids.push_back(handler);
    return {};
}

void EventHub::unlisten(std::string_view event, std::uint64_t handler) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    std::erase(it->second, handler);
    if (it->second.empty()) m_listeners.erase(it);
}

void EventHub::clear() { m_listeners.clear(); }

std::optional<std::string> EventHub::delivery_script(std::string_view event, std::string_view payload_json) const {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return std::nullopt;
    // Ids go in listening order as a JSON array, e.g. [3,7]; the payload text is inserted as
    // given.
    return "window.__TESSALY_IPC__ && window.__TESSALY_IPC__.__deliver(" + nlohmann::json(std::string(event)).dump() +
           ", " + std::string(payload_json) + ", " + nlohmann::json(it->second).dump() + ");";
}

}  // namespace shell
