#pragma once
// Environment variables.

#include <optional>
#include <string>

namespace platform {

// The variable's value when it is set and valid Unicode (UTF-8 here); nothing otherwise.
std::optional<std::string> env_text(const char* name);

}  // namespace platform
