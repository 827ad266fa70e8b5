#pragma once
// Sets (or unsets) an environment variable for the life of the object and puts the old value
// back after. Tests that use it must not run their cases on several threads at once.

#include <optional>
#include <string>

#include "platform/environment.h"

namespace tltest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        m_saved = platform::env_text(name);
        set(value);
    }
    ~ScopedEnv() { set(m_saved); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) {
        platform::set_env_text(m_name.c_str(), value);
    }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

}  // namespace tltest
