/*
 * Turns a file chooser's result into the page's answer: null on cancel or an empty pick, else the
 * first name or a list of all of them.
 */
#include "services/chooser_answer.h"

#include "platform/paths.h"

namespace shell::services {

Answer chooser_answer(bool accepted, const std::vector<std::string>& names, bool multiple) {
    if (!accepted) return nlohmann::json(nullptr);
    auto list = nlohmann::json::array();
    for (const auto& name : names) {
        std::string text = platform::utf8_lossy(name);
        // Any name that changes under lossy conversion refuses the whole answer, not only that
        // name.
        if (text != name) return platform::err("plugin:dialog|open: the chosen path is not valid UTF-8: " + text);
        list.push_back(std::move(text));
    }
    if (multiple) return list;
    if (list.empty()) return nlohmann::json(nullptr);
    return std::move(list[0]);
}

}  // namespace shell::services
