#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/file_io.h"
#include "platform/paths.h"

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

shell::Result<std::string> read_small_file(const std::filesystem::path& p, std::size_t max_bytes) {
    auto name = to_exact_text(p);
    if (!name) return shell::err(name.error());
    auto file = InputFile::open(*name);
    if (!file) return shell::err(file.error());
    // Read to the end instead of trusting a size taken first: the length may change under us.
    std::string text;
    char block[4096];
    for (;;) {
        auto n = file->read_at(text.size(), block, sizeof block);
        if (!n) return shell::err(n.error());
        if (*n == 0) return text;
        if (*n > max_bytes - text.size()) return shell::err("file too large");
        text.append(block, *n);
    }
}

shell::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data) {
    auto temp = p;
    temp += "." + random_suffix() + ".tmp";
    if (auto written = write_new_file(temp, data); !written) return written;
    auto renamed = rename_replacing(temp, p);
    if (!renamed) (void)remove_file(temp);
    return renamed;
}

}  // namespace platform
