#include <windows.h>

#include "platform/process.h"
#include "support/script_process.h"

namespace tltest {
namespace {

// Wine's own export that names the Linux file behind one of its paths (in UTF-8, on the
// process heap); real Windows has none.
using UnixFileName = char*(__cdecl*)(const wchar_t*);

UnixFileName wine_unix_file_name() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

}  // namespace

std::string path_for_scripts(const std::filesystem::path& p) {
    static const UnixFileName unix_file_name = wine_unix_file_name();
    std::filesystem::path full = std::filesystem::absolute(p);
    if (unix_file_name == nullptr) return full.string();
    char* name = unix_file_name(full.c_str());
    if (name == nullptr) platform::fatal("no Linux path for " + full.string());
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

}  // namespace tltest
