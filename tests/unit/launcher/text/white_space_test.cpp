// Trimming typed folder texts: the White_Space property as ICU has it, and malformed UTF-8
// left whole.

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "launcher/text/utf8.h"
#include "launcher/text/white_space.h"

using tl::trim_white_space;

namespace {

TEST(TrimWhiteSpace, EveryCodePointIsTrimmedExactlyWhenIcuCallsItWhiteSpace) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string c;
        tl::append_utf8(c, cp);
        bool white = u_isUWhiteSpace(static_cast<UChar32>(cp));
        const std::string both = c + "x" + c;
        EXPECT_EQ(trim_white_space(both), white ? std::string_view("x") : std::string_view(both)) << std::hex << static_cast<unsigned>(cp);
        const std::string alone = c + c;
        EXPECT_EQ(trim_white_space(alone).empty(), white) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(TrimWhiteSpace, MalformedBytesEndTheTrimmingAndAreKept) {
    struct Case {
        std::string text, trimmed;
    };
    const std::vector<Case> cases = {
        {" \t a b \r\n", "a b"},
        {"\xC2\xA0\xE3\x80\x80pasta\xE2\x80\xAF", "pasta"},
        {"\x85 x", "\x85 x"},                     // a trail byte alone is no next-line character
        {" \xE2\x80", "\xE2\x80"},                // a cut-off separator stays whole
        {"\xE2\x80 ", "\xE2\x80"},
        {"x\xC0\xA0", "x\xC0\xA0"},               // an overlong space is not a space
        {"x\xE0\x80\xA0", "x\xE0\x80\xA0"},
        {"x\xF0\xE2\x80\xA8", "x\xF0"},           // the separator after a stray lead byte is whole
        {"\xE2\xE2\x80\xA8", "\xE2"},
        {"  ", ""},
        {"", ""},
        {std::string("\0 ", 2), std::string("\0", 1)},  // NUL is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
