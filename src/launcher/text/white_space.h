#pragma once
// Trimming of folder and path texts typed or sent by people, who paste in any kind of space.

#include <string_view>

namespace tl {

// `s` without the white space (the Unicode White_Space property) at either end. A byte that is
// not valid UTF-8 ends the trimming, so no part of a malformed character is cut.
std::string_view trim_white_space(std::string_view s);

}  // namespace tl
