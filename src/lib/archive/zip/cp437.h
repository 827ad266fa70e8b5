#pragma once
// Names of zip entries without the UTF-8 flag are in IBM code page 437.

#include <string>
#include <string_view>

namespace tl::zip {

std::string cp437_to_utf8(std::string_view bytes);

}  // namespace tl::zip
