// The child of the process tests. It writes to the file that TL_ECHO_OUT names a report of its
// standard output and error (kind, console or not, whether a write went through), then each
// argument as CommandLineToArgvW gives it; every record in UTF-8 and followed by a NUL. The
// file appears whole, by a rename. When TL_ECHO_HOLD names a file, it then keeps running while
// that file exists (at most a minute). It exits with the number in TL_ECHO_EXIT, 0 when unset.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, n < 32768 ? n : 0);
}

std::string stream_report(const char* name, DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::string(name) + "=none";
    DWORD type = GetFileType(h);
    DWORD mode = 0;
    DWORD done = 0;
    bool wrote = WriteFile(h, "probe\n", 6, &done, nullptr) && done == 6;
    std::string kind = type == FILE_TYPE_CHAR ? "char" : type == FILE_TYPE_PIPE ? "pipe" : type == FILE_TYPE_DISK ? "disk" : "other";
    return std::string(name) + "=" + kind + (GetConsoleMode(h, &mode) ? ",console" : ",no-console") +
           (wrote ? ",written" : ",not-written");
}

}  // namespace

int main() {
    std::wstring out = variable(L"TL_ECHO_OUT");
    if (out.empty()) return 100;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 101;

    std::string records = stream_report("stdout", STD_OUTPUT_HANDLE) + '\0' + stream_report("stderr", STD_ERROR_HANDLE) + '\0';
    for (int i = 1; i < argc; ++i) records += utf8(argv[i]) + '\0';
    LocalFree(argv);

    std::wstring partial = out + L".partial";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 102;
    DWORD done = 0;
    bool ok = WriteFile(h, records.data(), static_cast<DWORD>(records.size()), &done, nullptr) && done == records.size();
    CloseHandle(h);
    if (!ok || !MoveFileExW(partial.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING)) return 103;

    std::wstring hold = variable(L"TL_ECHO_HOLD");
    for (int i = 0; !hold.empty() && i < 6000 && GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);

    std::wstring code = variable(L"TL_ECHO_EXIT");
    return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}
