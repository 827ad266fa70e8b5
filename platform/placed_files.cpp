#include "platform/placed_files.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t hex_digits = 16;
// Ours: a player's "save.0123456789abcdef.tmp" or a package's is nobody's leftover.
constexpr std::string_view temp_mark = ".tessaly-";
constexpr std::string_view temp_end = ".tmp";
// File names may be 255 units long; the stem leaves room for ".tessaly-{16 hex}.tmp".
constexpr std::size_t max_stem = 200;

// 64 random bits: two writers picking the same name is not a case to plan for, and if it ever
// happened the second exclusive creation would fail instead of sharing the file.
std::string random_hex() {
    thread_local std::mt19937_64 bits{[] {
        std::random_device seed;
        return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    }()};
    char out[hex_digits + 1];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits()));
    return out;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cut before a character, never inside one: Windows takes no name that is not whole UTF-16.
std::string_view stem_of(std::string_view name) {
    if (name.size() <= max_stem) return name;
    std::size_t end = max_stem;
    while (end > 0 && is_continuation_byte(name[end])) --end;
    return name.substr(0, end);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::size_t temp_tail = temp_mark.size() + hex_digits + temp_end.size();

// Whether `entry` ends in ".tessaly-{16 hex}.tmp" after a stem of at least one byte.
bool has_temporary_tail(std::string_view entry) {
    if (entry.size() <= temp_tail || !entry.ends_with(temp_end)) return false;
    auto tail = entry.substr(entry.size() - temp_tail);
    if (!tail.starts_with(temp_mark)) return false;
    auto digits = tail.substr(temp_mark.size(), hex_digits);
    return std::all_of(digits.begin(), digits.end(), is_hex);
}

}  // namespace

Folder::Folder(HandlePtr handle, std::string path) : m_handle(std::move(handle)), m_path(std::move(path)) {}
Folder::Folder(Folder&& other) noexcept : m_handle(std::move(other.m_handle)), m_path(std::move(other.m_path)) {}

std::vector<std::string> Folder::take_leftovers(std::string_view name,
                                                const std::function<std::vector<std::string>()>& list_names) const {
    std::lock_guard lock(m_leftovers_mutex);
    if (!m_leftovers) {
        m_leftovers.emplace();
        for (auto& entry : list_names()) {
            if (!has_temporary_tail(entry)) continue;
            std::string stem = entry.substr(0, entry.size() - temp_tail);
            (*m_leftovers)[stem].push_back(std::move(entry));
        }
    }
    auto it = m_leftovers->find(stem_of(name));
    if (it == m_leftovers->end()) return {};
    auto out = std::move(it->second);
    m_leftovers->erase(it);
    return out;
}

Replacement::Replacement(std::shared_ptr<const Folder> folder, std::string name, std::string temp, OutputFile file)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_temp(std::move(temp)), m_file(std::move(file)) {}

Replacement::Replacement(Replacement&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_name(std::move(other.m_name)), m_temp(std::move(other.m_temp)),
      m_file(std::move(other.m_file)), m_done(std::exchange(other.m_done, true)) {}

std::string temporary_name_for(std::string_view name) {
    std::string out(stem_of(name));
    out += temp_mark;
    out += random_hex();
    out += temp_end;
    return out;
}

bool is_temporary_name_of(std::string_view entry, std::string_view name) {
    auto stem = stem_of(name);
    return !stem.empty() && entry.size() == stem.size() + temp_tail && entry.starts_with(stem) && has_temporary_tail(entry);
}

bool is_temporary_name(std::string_view entry) { return has_temporary_tail(entry); }

bool is_link_refusal(std::string_view error) {
    return error == link_refusal || error.starts_with(foreign_link_refusal);
}

}  // namespace platform
