#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace platform {
namespace {

// 64 random bits: two writers picking the same name is not a case to plan for, and if it ever
// happened the second exclusive creation would fail instead of sharing the file.
std::string random_suffix() {
    thread_local std::mt19937_64 bits{[] {
        std::random_device seed;
        return (static_cast<std::uint64_t>(seed()) << 32) ^ seed();
    }()};
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits()));
    return out;
}

}  // namespace

shell::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data) {
    auto temp = p;
    temp += "." + random_suffix() + ".tmp";
    if (auto written = write_new_file(temp, data); !written) return written;
    auto renamed = rename_replacing(temp, p);
    if (!renamed) (void)remove_file(temp);
    return renamed;
}

}  // namespace platform
