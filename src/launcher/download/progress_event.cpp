/*
 * Serialises a download's progress record to JSON by hand and sends it, or any other record, as
 * the "progress" event through the app handle. The text follows a fixed field order: three
 * strings, then five numbers.
 */
#include "launcher/download/progress_event.h"

#include "launcher/text/json_text.h"

namespace tl {

std::string to_json_text(const ProgressPayload& p) {
    std::string out;
    out.reserve(192);
    out += "{\"id\":";
    append_json_string(out, p.id);
    out += ",\"gameId\":";
    append_json_string(out, p.gameId);
    out += ",\"stage\":";
    append_json_string(out, p.stage);
    // Each key carries its leading comma because the string fields always come first. The table
    // fixes the numbers' order.
    const std::pair<const char*, double> numbers[] = {
        {",\"progress\":", p.progress}, {",\"total\":", p.total},         {",\"downloaded\":", p.downloaded},
        {",\"speed\":", p.speed},       {",\"etaSeconds\":", p.etaSeconds},
    };
    for (const auto& [key, value] : numbers) {
        out += key;
        append_json_double(out, value);
    }
    out += '}';
    return out;
}

platform::Result<void> emit_progress(shell::AppHandle& app, const ProgressPayload& p) {
    return app.emit("progress", to_json_text(p));
}

platform::Result<void> emit_progress_value(shell::AppHandle& app, const nlohmann::json& record) {
    // Indent -1 gives compact output. Invalid UTF-8 in a string is replaced rather than making
    // dump throw.
    return app.emit("progress", record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tl
