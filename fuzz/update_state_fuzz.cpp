// The update-state reader on any file content, against a plain reading of the rule: an object
// whose "lastUpdateId" is a JSON integer in the u64 range gives that id (the last occurrence
// wins), everything else gives 0 — a byte-order mark and invalid UTF-8 included.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/update/update_state.h"

namespace {

std::uint64_t expected(const std::string& text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return 0;
    auto v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return 0;
    auto it = v.find("lastUpdateId");
    if (it == v.end() || !it->is_number_unsigned()) return 0;
    return it->get<std::uint64_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path base = [] {
        auto p = std::filesystem::temp_directory_path() / ("tl-update-state-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        ::setenv("APPDATA", p.c_str(), 1);
        return p;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    auto path = tl::update_state_path("valdrune");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (tl::read_last_update_id("valdrune") != expected(text)) __builtin_trap();
    return 0;
}
