// The recording program that tests/support/stand_in.cpp copies in under a system program's name
// ("powershell.exe", "taskkill.exe"). Everything it uses lies beside it, named after it: it
// appends its arguments to "<name>.log", each in UTF-8 followed by a NUL and the call followed
// by a 0x01 byte, in one write under a lock, so a call is in the log whole or not yet; then it
// writes "<name>.out" to its standard output and exits with the number in "<name>.exit".
//
// The arguments are those the C runtime splits the command line into, the rule the back end's
// quoting writes for. When CommandLineToArgvW, the other splitter on Windows, reads the command
// line otherwise, the call is logged as the one argument "split differently: " and the command
// line, so a test that compares the arguments fails on it.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring own_path() {
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return buffer;
}

std::string read_all(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string data;
    char block[4096];
    DWORD done = 0;
    while (ReadFile(h, block, sizeof(block), &done, nullptr) && done > 0) data.append(block, done);
    CloseHandle(h);
    return data;
}

bool append_locked(const std::wstring& path, const std::string& record) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD done = 0;
    ok = ok && WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &done, nullptr) && done == record.size();
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
    return ok;
}

// The arguments after the program's name as CommandLineToArgvW reads them.
std::vector<std::wstring> shell_split() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> out;
    for (int i = 1; argv != nullptr && i < argc; ++i) out.emplace_back(argv[i]);
    if (argv != nullptr) LocalFree(argv);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring base = own_path();
    if (base.size() < 4) return 100;
    base.resize(base.size() - 4);  // without ".exe"

    std::vector<std::wstring> args(argv + 1, argv + argc);
    std::string record;
    if (args == shell_split()) {
        for (const auto& a : args) record += utf8(a) + '\0';
    } else {
        record = "split differently: " + utf8(GetCommandLineW()) + '\0';
    }
    if (!append_locked(base + L".log", record + '\x01')) return 101;

    std::string output = read_all(base + L".out");
    DWORD done = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!output.empty() && out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteFile(out, output.data(), static_cast<DWORD>(output.size()), &done, nullptr);
    return std::atoi(read_all(base + L".exit").c_str());
}
