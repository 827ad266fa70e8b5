#pragma once
// Whether the tests run under Wine, which lacks a few things of Windows (symbolic links,
// elevation, POSIX rename); never so elsewhere. A test that needs one of them skips under Wine only.

#ifdef _WIN32
#include <windows.h>
#endif

namespace tltest {

inline bool under_wine() {
#ifdef _WIN32
    // Wine's ntdll is the one that exports wine_get_version.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace tltest
