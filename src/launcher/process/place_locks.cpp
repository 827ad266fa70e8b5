#include "launcher/process/place_locks.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>

#include "launcher/process/state_paths.h"
#include "platform/paths.h"

namespace tl {
namespace {

using Mode = platform::FileLock::Mode;

// FNV-1a: a fixed hash, the same in every build and process; 64 bits leave two places of one
// user meeting by chance out of reach.
std::string lock_file_name(const std::filesystem::path& place) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : platform::to_text(place)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(h));
    return name;
}

// The one kind byte of `file` that a holder has: exclusively at that place (`below` false), or
// at it or anywhere below it (`below` true).
std::optional<int> holder_kind(const std::filesystem::path& file, bool below) {
    for (int k = 0; k < place_lock_kinds; ++k) {
        auto tried = platform::FileLock::try_take(file, 1 + k, below ? Mode::exclusive : Mode::shared);
        if (tried && !*tried) return k;
    }
    return std::nullopt;
}

}  // namespace

std::variant<PlaceLocks, PlaceHeldElsewhere> lock_place(const std::filesystem::path& key, std::optional<int> kind) {
    auto folder = state_file_path("locks");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    PlaceLocks taken;
    std::filesystem::path place;
    const auto parts = static_cast<std::size_t>(std::distance(key.begin(), key.end()));
    std::size_t at = 0;
    // From the top down: each folder above the place shared, the place itself exclusively.
    for (const auto& part : key) {
        place /= part;
        bool own = ++at == parts;
        auto file = folder / lock_file_name(place);
        Mode mode = own ? Mode::exclusive : Mode::shared;
        auto whole = platform::FileLock::try_take(file, 0, mode);
        if (!whole) return PlaceLocks{};
        if (!*whole) return PlaceHeldElsewhere{holder_kind(file, own)};
        taken.m_held.push_back(std::move(**whole));
        if (!kind) continue;
        auto of_kind = platform::FileLock::try_take(file, 1 + *kind, mode);
        if (!of_kind) return PlaceLocks{};
        if (!*of_kind) return PlaceHeldElsewhere{kind};
        taken.m_held.push_back(std::move(**of_kind));
    }
    return taken;
}

}  // namespace tl
