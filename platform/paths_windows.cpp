#include "platform/paths.h"

#include "platform/wide_text.h"

namespace platform {

// Converted here rather than by path::string(): libstdc++ gives UTF-8 too, but throws on an
// unpaired surrogate, which a file name on Windows may hold.
std::string to_text(const std::filesystem::path& p) { return wide::to_utf8(p.native()); }

platform::Result<std::string> to_exact_text(const std::filesystem::path& p) {
    if (!wide::is_valid(p.native())) return platform::err("path is not valid Unicode");
    return wide::to_utf8(p.native());
}

std::filesystem::path from_text(std::string_view text) { return std::filesystem::path(wide::from_utf8(text)); }

}  // namespace platform
