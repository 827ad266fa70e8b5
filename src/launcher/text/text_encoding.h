#pragma once
// Decoding a response body to text the way web clients do (the WHATWG Encoding Standard):
// the charset label names the encoding through the standard's label table, a byte-order mark
// overrides it, and malformed bytes become U+FFFD. Decoding never fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tl {

// The standard's name of the encoding that `label` stands for ("windows-1252" for "latin1"),
// after removing surrounding ASCII whitespace and ignoring ASCII case; nothing for a label the
// table does not know.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The whole table: (label, encoding) pairs, sorted by label.
std::span<const std::pair<std::string_view, std::string_view>> encoding_label_table();

// The charset parameter of a Content-Type value, when the value holds only visible ASCII and
// tabs, parses as a media type (type/subtype and parameters) and has one.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// `body` as UTF-8 text. `label` picks the encoding; an unknown label means UTF-8.
std::string decode_body(std::string_view body, std::string_view label);

}  // namespace tl
