#pragma once
// The reader's error texts, in one place: callers and the page match some of them verbatim.

#include <string>
#include <string_view>

#include "shell/result.h"

namespace tl::zip {

inline constexpr std::string_view password_required = "Password required to decrypt file";
inline constexpr std::string_view method_not_supported = "Compression method not supported";
inline constexpr std::string_view invalid_checksum = "Invalid checksum";

// A damaged archive: "invalid Zip archive: " and what is wrong.
inline shell::Error invalid(std::string_view detail) {
    return shell::err("invalid Zip archive: " + std::string(detail));
}

// A sound archive asking for something this reader does not do.
inline shell::Error unsupported(std::string_view detail) {
    return shell::err("unsupported Zip archive: " + std::string(detail));
}

}  // namespace tl::zip
