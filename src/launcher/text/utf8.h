#pragma once
// UTF-8 of one code point: what the JSON reader and the body decoders write their text in.

#include <string>

namespace tl {

// Appends `cp` (a scalar value or a lone surrogate, as a JSON escape may name one) in UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tl
