#pragma once
// The page's event listeners, by event name. Main thread only: listeners are added and removed
// by page calls, and events are delivered by scripts evaluated in the page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace shell {

// Letters, digits, "-", "/", ":" and "_", at least one: names travel inside a page script.
bool valid_event_name(std::string_view name);

class EventHub {
public:
    platform::Result<void> listen(std::string_view event, std::uint64_t handler);
    void unlisten(std::string_view event, std::uint64_t handler);
    void clear();  // the page went away, and its handlers with it

    // The script that hands `payload_json` (valid JSON) to every listener of `event`; nothing
    // when no listener waits for it.
    std::optional<std::string> delivery_script(std::string_view event, std::string_view payload_json) const;

private:
    std::map<std::string, std::vector<std::uint64_t>, std::less<>> m_listeners;
};

}  // namespace shell
