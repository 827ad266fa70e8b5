#include "platform/placed_files.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t hex_digits = 16;
constexpr std::string_view temp_end = ".tmp";
// File names may be 255 units long; the stem leaves room for ".{16 hex}.tmp".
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

std::string_view stem_of(std::string_view name) { return name.substr(0, std::min(name.size(), max_stem)); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::size_t temp_tail = 1 + hex_digits + temp_end.size();

}  // namespace

Folder::Folder(HandlePtr handle, std::string path) : m_handle(std::move(handle)), m_path(std::move(path)) {}
Folder::Folder(Folder&& other) noexcept : m_handle(std::move(other.m_handle)), m_path(std::move(other.m_path)) {}

std::vector<std::string> Folder::take_leftovers(std::string_view name,
                                                const std::function<std::vector<std::string>()>& list_names) const {
    std::lock_guard lock(m_leftovers_mutex);
    if (!m_leftovers) {
        m_leftovers.emplace();
        for (auto& entry : list_names()) {
            if (entry.size() <= temp_tail) continue;
            std::string stem = entry.substr(0, entry.size() - temp_tail);
            if (is_temporary_name_of(entry, stem)) (*m_leftovers)[stem].push_back(std::move(entry));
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
      m_file(std::move(other.m_file)), m_done(std::exchange(other.m_done, true)), m_volume(other.m_volume),
      m_in_batch(other.m_in_batch) {}

std::string temporary_name_for(std::string_view name) {
    std::string out(stem_of(name));
    out += '.';
    out += random_hex();
    out += temp_end;
    return out;
}

bool is_temporary_name_of(std::string_view entry, std::string_view name) {
    auto stem = stem_of(name);
    if (entry.size() != stem.size() + 1 + hex_digits + temp_end.size()) return false;
    if (!entry.starts_with(stem) || entry[stem.size()] != '.' || !entry.ends_with(temp_end)) return false;
    auto digits = entry.substr(stem.size() + 1, hex_digits);
    return std::all_of(digits.begin(), digits.end(), is_hex);
}

}  // namespace platform
