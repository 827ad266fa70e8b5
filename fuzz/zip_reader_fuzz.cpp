// The zip reader on any bytes: open them as an archive and read every entry to its end. Every
// outcome must be an answer (an archive, an entry, bytes or an error text), never a crash, a
// hang or a read outside the input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/archive/zip/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = tl::zip::Archive::open(std::make_unique<tl::zip::MemorySource>(std::span(data, size)));
    if (!archive) {
        if (archive.error().empty()) __builtin_trap();
        return 0;
    }
    // Small inputs may inflate a thousandfold; the budget keeps each run short.
    std::size_t budget = 64u << 20;
    std::vector<std::uint8_t> block(256 * 1024);
    for (std::size_t i = 0; i < archive->size() && budget > 0; ++i) {
        auto entry = archive->entry(i);
        if (!entry) continue;
        for (;;) {
            auto n = entry->read(block);
            if (!n || *n == 0) break;
            if (*n > block.size()) __builtin_trap();
            if (*n >= budget) {
                budget = 0;
                break;
            }
            budget -= *n;
        }
    }
    if (archive->entry(archive->size())) __builtin_trap();
    return 0;
}
