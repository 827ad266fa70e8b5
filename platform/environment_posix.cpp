/*
 * Reads and sets environment variables through the C library's getenv, setenv and unsetenv.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    std::string raw(v);
    // A value whose text conversion differs from its raw bytes counts as unset.
    if (to_text(std::filesystem::path(raw)) != raw) return std::nullopt;
    return raw;
}

void set_env_text(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

}  // namespace platform
