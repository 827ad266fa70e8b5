#include "platform/paths.h"

#include "platform/wide_text.h"

namespace platform {

// Converted here rather than by std::filesystem, whose narrow form follows the ANSI code page.
std::string to_text(const std::filesystem::path& p) { return wide::to_utf8(p.native()); }

std::filesystem::path from_text(std::string_view text) { return std::filesystem::path(wide::from_utf8(text)); }

}  // namespace platform
