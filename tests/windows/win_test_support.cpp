/*
 * Converts between UTF-8 and UTF-16 and wraps files, folders and environment variables for the
 * Windows tests by calling the wide-character system API directly. The helpers share no state.
 * Both classes undo their work in their destructors: the temporary folder is deleted with its
 * contents, and the variable gets back the value, or the absence, saved when it was set. The file
 * helpers report failure as false or an empty optional and do not throw.
 */
#include "win_test_support.h"

#include <algorithm>
#include <system_error>

namespace wintest {

// A zero length returns early because the conversion call would report 0, which is also its
// failure value; n is the exact length, so the second call fills the string with no terminator
// left over.
std::wstring utf16(std::string_view utf8_text) {
    if (utf8_text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view utf16_text) {
    if (utf16_text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16_text.data(), static_cast<int>(utf16_text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16_text.data(), static_cast<int>(utf16_text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The name joins the process id, the performance counter and the attempt number. Only
// ERROR_ALREADY_EXISTS leads to another try; after the 102nd failed try, or on any other error,
// the process aborts.
TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    for (unsigned attempt = 0;; ++attempt) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        auto candidate = std::filesystem::path(std::wstring(base, n)) /
                         (L"tl-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(attempt));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100) std::abort();
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

namespace {
// A 0 from the size query with ERROR_ENVVAR_NOT_FOUND means unset, and any other 0 means an empty
// value; the last error is cleared first so an older code cannot decide. The query counts the
// terminator and the read does not, so for "abc" n is 4, then 3.
std::optional<std::wstring> variable(const std::wstring& name) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name.c_str(), value.data(), n);
    value.resize(n);
    return value;
}

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}
}  // namespace

// The old value, or nullopt when unset, is saved before the change so the destructor can restore
// or remove it.
ScopedVariable::ScopedVariable(const wchar_t* name, std::optional<std::wstring> value)
    : m_name(name), m_saved(variable(m_name)) {
    set_variable(m_name, value);
}

ScopedVariable::~ScopedVariable() { set_variable(m_name, m_saved); }

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::filesystem::path beside_this_program(std::wstring_view name) {
    wchar_t self[32768];
    DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / std::wstring(name);
}

std::optional<std::string> read_bytes(const std::filesystem::path& p) {
    // Sharing read, write and delete lets this read files that other handles still hold open.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(h);
    return out;
}

bool write_bytes(const std::filesystem::path& p, std::string_view data) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) && done == data.size();
    // The close is checked too, and false also comes back when the write was short.
    return CloseHandle(h) && ok;
}

std::vector<std::wstring> names_in(const std::filesystem::path& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder / L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") out.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace wintest
