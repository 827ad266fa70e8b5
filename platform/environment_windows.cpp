#include "platform/environment.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

std::optional<std::string> env_text(const char* name) {
    std::wstring wide_name = wide::from_utf8(name);
    std::wstring value(128, L'\0');
    for (;;) {
        // An empty value also gives 0; only the error code tells it from an unset variable.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
        if (n < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(n);  // n is the size needed, its final NUL included
    }
    if (!wide::is_valid(value)) return std::nullopt;
    return wide::to_utf8(value);
}

void set_env_text(const char* name, const std::optional<std::string>& value) {
    // Both copies: the process's, which env_text reads, and the C runtime's, which getenv reads.
    std::wstring wide_name = wide::from_utf8(name);
    std::wstring wide_value = value ? wide::from_utf8(*value) : std::wstring();
    SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
    _wputenv_s(wide_name.c_str(), wide_value.c_str());
}

}  // namespace platform
