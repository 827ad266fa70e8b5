#pragma once
// The "Range" request header of the local-file protocol (media elements seek with it).

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace shell {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t length() const { return last - first + 1; }
};

struct WholeFile {};       // no header, a malformed one, or several ranges of which one can be served
struct Unsatisfiable {};   // a range outside the file: answer 416

using RangeRequest = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// Parses one "bytes=first-last", "bytes=first-" or "bytes=-suffix" against a file of `size`
// bytes; `last` is clamped to the file's end. A malformed header is ignored, as HTTP allows.
// Several ranges are never served as parts: the whole file, or 416 when none of them can be.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace shell
