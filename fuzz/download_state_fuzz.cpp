// The strict reader of "download_state.json" on any bytes: it answers, and what it accepts
// written again reads back as the same record (a second reading is stable).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/download/download_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto first = tl::parse_download_state(text);
    if (!first) return 0;
    auto again = tl::to_json_text(*first);
    auto second = tl::parse_download_state(again);
    if (!second || tl::to_json_text(*second) != again) __builtin_trap();
    return 0;
}
