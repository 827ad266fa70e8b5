// The ISO-8859-16 table of the body decoder, byte by byte against glibc's iconv (which Debian's
// ICU data lacks this encoding for). Linux only: mingw has no iconv.

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "launcher/text/text_encoding.h"

namespace {

std::string iconv_decode(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "ISO-8859-16");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    EXPECT_NE(iconv(cd, &in, &in_left, &dst, &dst_left), static_cast<std::size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

TEST(Iso885916, EveryByteDecodesAsIconvDecodesIt) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(tl::decode_body(byte, "iso-8859-16"), iconv_decode(byte)) << b;
    }
}

}  // namespace
