#pragma once
// Helpers of the Windows tests, written straight against the wide-character API so that they
// check the platform layer instead of repeating it.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wintest {

// UTF-16 from UTF-8 and back, without the platform layer's conversions.
std::wstring utf16(std::string_view utf8);
std::string utf8(std::wstring_view utf16);

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::wstring_view name) const { return m_path / std::wstring(name); }

private:
    std::filesystem::path m_path;
};

// Sets (or removes) a variable of the process environment, which children inherit, and puts
// the old value back at the end.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, std::optional<std::wstring> value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring m_name;
    std::optional<std::wstring> m_saved;
};

// Whether the tests run under Wine, which lacks a few things of Windows that some tests need.
bool under_wine();

// A file beside the running test executable.
std::filesystem::path beside_this_program(std::wstring_view name);

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> read_bytes(const std::filesystem::path& p);

// Writes a file through CreateFileW; false when that fails.
bool write_bytes(const std::filesystem::path& p, std::string_view data);

// The names in a folder as the system lists them, "." and ".." left out, sorted.
std::vector<std::wstring> names_in(const std::filesystem::path& folder);

}  // namespace wintest
