// Decoding response bodies as web clients do: label table, charset parameter, byte-order
// marks and U+FFFD for malformed bytes.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "launcher/text/text_encoding.h"

using tl::charset_of_content_type;
using tl::decode_body;
using tl::encoding_for_label;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(EncodingLabels, LabelsResolveIgnoringCaseAndSurroundingWhitespace) {
    struct Case {
        std::string label;
        std::optional<std::string> encoding;
    };
    const std::vector<Case> cases = {
        {"utf-8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {" \t\n\f\rwindows-1252\r\n", "windows-1252"},
        {"ISO-8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"us-ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"utf-16", "UTF-16LE"},
        {"Shift_JIS", "Shift_JIS"},
        {"gb2312", "GBK"},
        {"hz-gb-2312", "replacement"},
        {"x-user-defined", "x-user-defined"},
        {"utf-7", std::nullopt},
        {"latin-1", std::nullopt},
        {"utf\v8", std::nullopt},  // vertical tab is not label whitespace
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = encoding_for_label(c.label);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.encoding) << c.label;
    }
}

TEST(EncodingLabels, EveryEncodingOfTheTableHasAWorkingDecoder) {
    // An ASCII body reads back unchanged in every ASCII-compatible encoding; the others must at
    // least decode without ending the process.
    const std::set<std::string_view> not_ascii = {"UTF-16BE", "UTF-16LE", "replacement", "ISO-2022-JP"};
    std::size_t count = 0;
    for (auto [label, encoding] : tl::encoding_label_table()) {
        auto text = decode_body("[{\"id\":1}]", label);
        if (!not_ascii.count(encoding)) {
            EXPECT_EQ(text, "[{\"id\":1}]") << label;
        }
        ++count;
    }
    EXPECT_EQ(count, 228u);
}

TEST(ContentTypeCharset, OnlyAWellFormedMediaTypeNamesACharset) {
    struct Case {
        std::string value;
        std::optional<std::string> charset;
    };
    const std::vector<Case> cases = {
        {"application/json; charset=windows-1252", "windows-1252"},
        {"text/plain;CHARSET=\"iso-8859-1\"", "iso-8859-1"},
        {"text/plain; format=flowed; charset=utf-16", "utf-16"},
        {"text/plain; charset=\"a\\\"b\"", "a\"b"},
        {"text/plain; charset=latin1; charset=utf-8", "latin1"},
        {"\ttext/html ;\tcharset=koi8-r ", "koi8-r"},
        {"text/plain;", std::nullopt},
        {"application/json", std::nullopt},
        {"application/json; charset", std::nullopt},
        {"application/json; charset=", std::nullopt},
        {"application/json; charset=\"unterminated", std::nullopt},
        {"json; charset=utf-8", std::nullopt},
        {"/json; charset=latin1", std::nullopt},
        {"text/plain charset=latin1", std::nullopt},
        {"text/plain; charset=lat\xc3\xadn1", std::nullopt},  // not visible ASCII
        {"text/plain; charset=latin1\x01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(charset_of_content_type(c.value), c.charset) << c.value;
}

TEST(DecodeBody, ChosenEncodingsAndTheirMalformedBytes) {
    struct Case {
        std::string label, body, text;
    };
    const std::vector<Case> cases = {
        {"windows-1252", "a\xe7\x80", "a\xc3\xa7\xe2\x82\xac"},
        {"iso-8859-1", "\xe7\x81", "\xc3\xa7\xc2\x81"},  // latin1 means windows-1252, C1 bytes kept
        {"utf-8", "a\xe7z", "a" + fffd + "z"},
        {"unknown-label", "caf\xc3\xa9\xff", "caf\xc3\xa9" + fffd},
        {"utf-8", "\xe2\x82", fffd},                         // one U+FFFD for a cut-off sequence
        {"utf-8", "\xc0\xaf", fffd + fffd},                   // overlong: each byte replaced
        {"utf-8", "\xed\xa0\x80", fffd + fffd + fffd},        // a surrogate is not UTF-8
        {"utf-16le", std::string("a\0\xe7\0", 4), "a\xc3\xa7"},
        {"utf-16be", std::string("\0a\xd8\x3d", 4), "a" + fffd},  // lone surrogate
        {"utf-16le", std::string("a\0b", 3), "a" + fffd},         // odd byte at the end
        {"koi8-r", "\xc1", "\xd0\xb0"},
        {"iso-8859-16", "\xaa\xde", "\xc8\x98\xc8\x9a"},  // Ș Ț
        {"x-user-defined", "a\x80\xff", "a\xef\x9e\x80\xef\x9f\xbf"},
        {"replacement", "anything", fffd},
        {"replacement", "", ""},
        {"shift_jis", "\x82\xa0", "\xe3\x81\x82"},
        {"gbk", "\xc4\xe3", "\xe4\xbd\xa0"},
        {"euc-kr", "\xb0\xa1", "\xea\xb0\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_body(c.body, c.label), c.text) << c.label << " " << c.body;
}

TEST(DecodeBody, AByteOrderMarkOverridesTheLabelAndIsRemoved) {
    struct Case {
        std::string label, body, text;
    };
    const std::vector<Case> cases = {
        {"windows-1252", "\xef\xbb\xbf[\xc3\xa7]", "[\xc3\xa7]"},
        {"utf-8", "\xef\xbb\xbf\xef\xbb\xbf", "\xef\xbb\xbf"},  // only the first mark goes
        {"utf-8", std::string("\xff\xfe[\0]\0", 6), "[]"},
        {"windows-1252", std::string("\xfe\xff\0[\0]", 6), "[]"},
        {"replacement", "\xef\xbb\xbf[]", "[]"},
        {"utf-16le", "\xef\xbb\xbf[]", "[]"},
        {"utf-8", "\xef\xbb", fffd},  // a cut-off mark is just malformed
    };
    for (const auto& c : cases) EXPECT_EQ(decode_body(c.body, c.label), c.text) << c.label;
}

}  // namespace
