#pragma once
// The reader's error texts, in one place: callers and the page match some of them verbatim.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tl::zip {

inline constexpr std::string_view password_required = "Password required to decrypt file";
inline constexpr std::string_view method_not_supported = "Compression method not supported";
inline constexpr std::string_view invalid_checksum = "Invalid checksum";

inline constexpr std::string_view invalid_prefix = "invalid Zip archive: ";

// A damaged archive: "invalid Zip archive: " and what is wrong.
inline platform::Error invalid(std::string_view detail) {
    return platform::err(std::string(invalid_prefix) + std::string(detail));
}

// Whether an error of the reader says that the archive's bytes are damaged (not a zip at all,
// cut short, a bad header, stream or checksum), which a new download of it mends: every such
// error is made by invalid() or is the checksum's. Not so an unsupported() one (a sound archive),
// the system's text of an I/O failure, or a decoder left without memory.
inline bool is_damage(std::string_view reader_error) {
    return reader_error.starts_with(invalid_prefix) || reader_error == invalid_checksum;
}

// A sound archive asking for something this reader does not do.
inline platform::Error unsupported(std::string_view detail) {
    return platform::err("unsupported Zip archive: " + std::string(detail));
}

}  // namespace tl::zip
