#pragma once
// Pieces of JSON text for records whose exact written form matters: their field order and the
// form of their numbers, which nlohmann's writer does not let us choose.

#include <cstdint>
#include <string>
#include <string_view>

namespace tl {

// The shortest decimal that reads back as the same double, always in floating-point form:
// "0.0", "100.0", "0.00001"; exponent form from 1e16 up and below 1e-5 ("1e16", "2.5e-7");
// "null" for a value that is not finite.
void append_json_double(std::string& out, double value);

// A JSON string with standard escaping; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

void append_json_u64(std::string& out, std::uint64_t value);

}  // namespace tl
