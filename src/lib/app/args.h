#pragma once
// Decoding of command arguments by key. An argument object that is not a JSON object has none
// of the keys; keys a command does not know are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tl {

// A JSON string, taken exactly as sent. Missing, null and other types are argument errors.
platform::Result<std::string> arg_string(const nlohmann::json& args, std::string_view command, std::string_view key);

// A string that becomes a path or folder: one holding a NUL is an argument error as well
// (platform::check_path_text), so nothing is touched for it.
platform::Result<std::string> arg_path(const nlohmann::json& args, std::string_view command, std::string_view key);

// A string that names the game's state files: also an argument error unless it is a plain
// name (check_game_id).
platform::Result<std::string> arg_game_id(const nlohmann::json& args, std::string_view command, std::string_view key);

// true or false; missing and null are absent; other types are argument errors.
platform::Result<std::optional<bool>> arg_opt_bool(const nlohmann::json& args, std::string_view command,
                                                   std::string_view key);

// A JSON integer from 0 to 2^64-1 (no fraction, no exponent); missing and null are absent.
platform::Result<std::optional<std::uint64_t>> arg_opt_u64(const nlohmann::json& args, std::string_view command,
                                                         std::string_view key);

// Any JSON value, null included; only a missing key is an error.
platform::Result<nlohmann::json> arg_any(const nlohmann::json& args, std::string_view command, std::string_view key);

}  // namespace tl
