/*
 * Reads typed command arguments from a JSON object by key, returning the value or an error text
 * that starts "invalid args `key` for command `command`: " and goes on with a missing-key,
 * wrong-type or invalid-value detail. arg_path builds on arg_string and arg_game_id on arg_path,
 * so a game id passes the string and path checks before check_game_id. The optional readers treat
 * null like a missing key.
 */
#include "lib/app/args.h"

#include "launcher/process/state_paths.h"
#include "platform/paths.h"

namespace tl {
namespace {

using nlohmann::json;

// For anything but an object this gives nullptr, so every key of a non-object reads as missing.
const json* find_key(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

std::string prefix(std::string_view command, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// For example command check_game_update and key gameId give "invalid args `gameId` for command
// `check_game_update`: command check_game_update missing required key gameId".
platform::Error missing(std::string_view command, std::string_view key) {
    return platform::err(prefix(command, key) + "command " + std::string(command) + " missing required key " +
                         std::string(key));
}

// Strings are shown through dump, with quotes and escapes; arrays and objects by kind only, never
// by content; signed and unsigned integers both read "integer".
std::string describe(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::number_integer: return "integer `" + v.dump() + "`";
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

platform::Error wrong_type(std::string_view command, std::string_view key, const json& v, std::string_view expected) {
    return platform::err(prefix(command, key) + "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

platform::Error invalid_value(std::string_view command, std::string_view key, const std::string& why) {
    return platform::err(prefix(command, key) + "invalid value: " + why);
}

}  // namespace

platform::Result<std::string> arg_string(const json& args, std::string_view command, std::string_view key) {
    const json* v = find_key(args, key);
    if (v == nullptr) return missing(command, key);
    // A present null counts as a wrong type here: "invalid type: null, expected a string".
    if (!v->is_string()) return wrong_type(command, key, *v, "a string");
    return v->get<std::string>();
}

platform::Result<std::string> arg_path(const json& args, std::string_view command, std::string_view key) {
    auto text = arg_string(args, command, key);
    if (!text) return text;
    // The path check's own error text is kept and put after "invalid value: ".
    if (auto checked = platform::check_path_text(*text); !checked) return invalid_value(command, key, checked.error());
    return text;
}

platform::Result<std::string> arg_game_id(const json& args, std::string_view command, std::string_view key) {
    auto text = arg_path(args, command, key);
    if (!text) return text;
    if (auto checked = check_game_id(*text); !checked) return invalid_value(command, key, checked.error());
    return text;
}

platform::Result<std::optional<bool>> arg_opt_bool(const json& args, std::string_view command, std::string_view key) {
    const json* v = find_key(args, key);
    // A present null is absent, the same as a missing key.
    if (v == nullptr || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return wrong_type(command, key, *v, "a boolean");
    return std::optional<bool>{v->get<bool>()};
}

platform::Result<std::optional<std::uint64_t>> arg_opt_u64(const json& args, std::string_view command,
                                                         std::string_view key) {
    const json* v = find_key(args, key);
    if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
    // The reader keeps integer syntax apart from fractions and exponents, so 5.0 and 1e3 are
    // floats here; non-negative integers that fit are always stored unsigned.
    if (!v->is_number_unsigned()) return wrong_type(command, key, *v, "u64");
    return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
}

// Returns a copy of the value, so the caller keeps no reference into args.
platform::Result<json> arg_any(const json& args, std::string_view command, std::string_view key) {
    const json* v = find_key(args, key);
    if (v == nullptr) return missing(command, key);
    return *v;
}

}  // namespace tl
