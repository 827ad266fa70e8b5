#pragma once
// Windows only, shared by port_owner_windows.cpp and placed_files_windows.cpp: the user a
// process runs as. Not part of the platform interface.

#include <windows.h>

#include <memory>
#include <vector>

namespace platform::win {

// The TOKEN_USER record of a process's token; empty when the process cannot be asked (one of
// another user or of the system, as a rule), which counts as not ours.
inline std::vector<unsigned char> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    std::unique_ptr<void, decltype(&CloseHandle)> token(raw, &CloseHandle);
    DWORD len = 0;
    GetTokenInformation(raw, TokenUser, nullptr, 0, &len);
    if (len == 0) return {};
    std::vector<unsigned char> user(len);
    if (!GetTokenInformation(raw, TokenUser, user.data(), len, &len)) return {};
    return user;
}

inline PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

}  // namespace platform::win
