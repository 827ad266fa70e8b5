#include "platform/wide_text.h"

#include <windows.h>

#include <climits>

#include "platform/paths.h"
#include "platform/process.h"

namespace platform::wide {
namespace {

// Both conversions take their length as an int; longer texts go in pieces that never split a
// sequence (a UTF-8 lead byte or a high surrogate starts the next piece).
constexpr std::size_t piece_limit = INT_MAX / 4;

std::size_t utf8_piece(std::string_view text) {
    if (text.size() <= piece_limit) return text.size();
    std::size_t n = piece_limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::size_t utf16_piece(std::wstring_view text) {
    if (text.size() <= piece_limit) return text.size();
    std::size_t n = piece_limit;
    if (text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
    return n;
}

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// \\?\ and \\.\ (either separator) already name the object itself; \??\ is the same namespace.
bool is_device_form(std::wstring_view t) {
    if (t.size() >= 4 && is_sep(t[0]) && is_sep(t[1]) && (t[2] == L'?' || t[2] == L'.') && is_sep(t[3])) return true;
    return t.size() >= 4 && t[0] == L'\\' && t[1] == L'?' && t[2] == L'?' && t[3] == L'\\';
}

// A drive and its root ("C:\x") or a share ("\\server\share"): the paths the system itself would
// make whole, with no working folder involved.
bool is_full(std::wstring_view t) {
    if (t.size() >= 3 && is_letter(t[0]) && t[1] == L':' && is_sep(t[2])) return true;
    return t.size() >= 3 && is_sep(t[0]) && is_sep(t[1]) && !is_sep(t[2]);
}

// The long form of a full path: made whole as the system makes every path it is given ("/" to
// "\", "." and ".." taken away, trailing dots and spaces dropped from the last name), then marked
// with \\?\ (\\?\UNC\ for a share), which lifts the limit of MAX_PATH characters and which the
// system then takes as it stands.
std::wstring long_form(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring whole(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, whole.data(), nullptr);
    if (n == 0 || n >= whole.size()) return path;
    whole.resize(n);
    if (is_device_form(whole)) return whole;  // a device name such as NUL: \\.\NUL
    if (whole.size() >= 2 && whole[0] == L'\\' && whole[1] == L'\\') return L"\\\\?\\UNC\\" + whole.substr(2);
    return L"\\\\?\\" + whole;
}

}  // namespace

std::wstring from_utf8(std::string_view text) {
    std::wstring out;
    while (!text.empty()) {
        auto n = static_cast<int>(utf8_piece(text));
        int len = MultiByteToWideChar(CP_UTF8, 0, text.data(), n, nullptr, 0);
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(len));
        MultiByteToWideChar(CP_UTF8, 0, text.data(), n, out.data() + at, len);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return out;
}

std::string to_utf8(std::wstring_view text) {
    std::string out;
    while (!text.empty()) {
        auto n = static_cast<int>(utf16_piece(text));
        int len = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, text.data(), n, out.data() + at, len, nullptr, nullptr);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return out;
}

bool is_valid(std::wstring_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

platform::Result<std::wstring> api_path(const std::filesystem::path& p) {
    if (p.native().find(L'\0') != std::wstring::npos) {
        auto refused = check_path_text(std::string_view("\0", 1));  // its wording, kept in one place
        return platform::err(refused.error());
    }
    const std::wstring& text = p.native();
    if (is_device_form(text) || !is_full(text)) return text;
    return long_form(text);
}

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

}  // namespace platform::wide
