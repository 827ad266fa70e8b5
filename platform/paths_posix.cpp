#include "platform/paths.h"

namespace platform {

std::string to_text(const std::filesystem::path& p) {
    // On POSIX a path is bytes; replace what is not UTF-8 so the text is always valid.
    return utf8_lossy(p.native());
}

platform::Result<std::string> to_exact_text(const std::filesystem::path& p) { return p.native(); }

std::filesystem::path from_text(std::string_view text) { return std::filesystem::path(std::string(text)); }

}  // namespace platform
