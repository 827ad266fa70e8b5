#include "launcher/text/white_space.h"

#include <array>

namespace tl {
namespace {

// The code points with the White_Space property (unchanged since Unicode 6.3), in UTF-8. UTF-8
// synchronises on each lead byte, so a whole sequence found at either end is a whole character,
// and a malformed byte matches none of them and ends the trimming.
constexpr std::array<std::string_view, 25> white_space{
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                   // U+0085 next line
    "\xC2\xA0",                                   // U+00A0 no-break space
    "\xE1\x9A\x80",                               // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",               // line and paragraph separators
    "\xE2\x80\xAF",                               // U+202F narrow no-break space
    "\xE2\x81\x9F",                               // U+205F medium mathematical space
    "\xE3\x80\x80",                               // U+3000 ideographic space
};

std::size_t leading(std::string_view s) {
    for (auto w : white_space)
        if (s.starts_with(w)) return w.size();
    return 0;
}

std::size_t trailing(std::string_view s) {
    for (auto w : white_space)
        if (s.ends_with(w)) return w.size();
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    while (std::size_t n = leading(s)) s.remove_prefix(n);
    while (std::size_t n = trailing(s)) s.remove_suffix(n);
    return s;
}

}  // namespace tl
