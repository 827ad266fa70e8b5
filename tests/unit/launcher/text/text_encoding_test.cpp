// Decoding response bodies as web clients do: label table, charset parameter, byte-order
// marks and U+FFFD for malformed bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/text/text_encoding.h"

using tl::charset_of_content_type;
using tl::decode_body;
using tl::encoding_for_label;

namespace {

// The UTF-8 bytes of U+FFFD, which each decoder writes for malformed input; the cases count
// replacements by joining copies of it.
const std::string fffd = "\xEF\xBF\xBD";

TEST(EncodingLabels, LabelsResolveIgnoringCaseAndSurroundingWhitespace) {
    struct Case {
        std::string label;
        std::optional<std::string> encoding;
    };
    // Each row is a label and the encoding name encoding_for_label must give for it, or nullopt
    // where the label must not resolve.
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
        // The found name is turned into a std::string inside an optional, so a hit and a miss both
        // compare with the case in one EXPECT_EQ; the label is printed on failure.
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.encoding) << c.label;
    }
}

TEST(EncodingLabels, EveryEncodingOfTheTableHasAWorkingDecoder) {
    // An ASCII body reads back unchanged in every ASCII-compatible encoding; the others must at
    // least decode without ending the process.
    const std::set<std::string_view> not_ascii = {"UTF-16BE", "UTF-16LE", "replacement", "ISO-2022-JP"};
    // Counts rows of the label table, not distinct encodings, since many labels share one
    // encoding.
    std::size_t count = 0;
    for (auto [label, encoding] : tl::encoding_label_table()) {
        // The label, not the encoding name, goes to decode_body, so every label's way through the
        // lookup is exercised.
        auto text = decode_body("[{\"id\":1}]", label);
        // For the four encodings in not_ascii only the return is checked, not the text.
        if (!not_ascii.count(encoding)) {
            EXPECT_EQ(text, "[{\"id\":1}]") << label;
        }
        ++count;
    }
    // Pins the table at 228 labels, so a label added or dropped fails here before the digest test.
    EXPECT_EQ(count, 228u);
}

TEST(ContentTypeCharset, OnlyAWellFormedMediaTypeNamesACharset) {
    struct Case {
        std::string value;
        std::optional<std::string> charset;
    };
    // Rows show that the first charset parameter wins, quoted values lose their backslash escapes,
    // a missing type, subtype or value gives nothing, and a byte outside visible ASCII rejects the
    // whole value.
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
    // Each row is label, raw body and the UTF-8 text expected back.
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
    // The body is printed raw on failure, so malformed bytes reach the log as they are.
    for (const auto& c : cases) EXPECT_EQ(decode_body(c.body, c.label), c.text) << c.label << " " << c.body;
}

TEST(DecodeBody, AByteOrderMarkOverridesTheLabelAndIsRemoved) {
    struct Case {
        std::string label, body, text;
    };
    // A byte-order mark decides the encoding even against a replacement or UTF-16 label; the mark
    // itself is dropped from the text.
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

// Bodies that reach every state of every decoder: each byte alone, each byte after each lead
// byte, gb18030's four-byte forms, and every double-byte pair of ISO-2022-JP's JIS sets.
std::vector<std::string> probe_bodies() {
    std::vector<std::string> bodies;
    std::string all;
    // All 256 byte values in order; this first body is also the only one used for the every-label
    // digest.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    bodies.push_back(all);
    // Leads run from 0x80 to 0xFF, the bytes that can open a multi-byte sequence.
    for (int lead = 0x80; lead < 256; ++lead) {
        std::string pairs, quads;
        // Each pair is lead, every byte, then a newline, so an ASCII byte stands between one pair
        // and the next.
        for (int b = 0; b < 256; ++b) pairs += {static_cast<char>(lead), static_cast<char>(b), '\n'};
        // Quads have the byte, digit, byte, digit shape: for lead 0x81 and b 0x81, 129 % 10 is 9
        // and the quad is 0x81 '9' 0x81 '9'.
        for (int b = 0x81; b < 0xFF; ++b)
            quads += {static_cast<char>(lead), static_cast<char>(0x30 + b % 10), static_cast<char>(b),
                      static_cast<char>(0x30 + lead % 10), '\n'};
        bodies.push_back(pairs);
        bodies.push_back(quads);
    }
    // Each escape switches ISO-2022-JP into a set, and the body then holds every lead 0x21 to 0x7E
    // with every byte 0x20 to 0x7F, 94 times 96 pairs.
    for (std::string escape : {"\x1b$B", "\x1b$@", "\x1b(J", "\x1b(I", "\x1b$(D"}) {
        std::string body = escape;
        for (int lead = 0x21; lead < 0x7F; ++lead)
            for (int b = 0x20; b < 0x80; ++b) body += {static_cast<char>(lead), static_cast<char>(b)};
        // The closing escape returns to ASCII before all 256 bytes, so the decoder's state after a
        // switch back is probed too.
        bodies.push_back(body + "\x1b(B" + all);
    }
    // One plus two per lead plus five escapes: 262 bodies.
    return bodies;
}

// 64-bit FNV-1a over the bytes; h is passed in so several texts chain into one digest.
std::uint64_t fnv1a(std::uint64_t h, std::string_view text) {
    // Casting to unsigned char keeps bytes above 0x7F from being sign-extended before the XOR.
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

TEST(DecodeBody, EveryEncodingReadsEveryByteAsTheReferenceBuildDoes) {
    // Digests of the texts the Linux build (Debian's ICU) gives for the probe bodies: every build
    // of the launcher, the Windows one included, must read update lists exactly alike.
    const std::map<std::string, std::uint64_t> expected = {
        {"Big5", 0xdca913b95408ab3dull},
        {"EUC-JP", 0xcb16d569e408560cull},
        {"EUC-KR", 0xa21277d12b8aedbcull},
        {"GBK", 0x07bb62ec2fb2225bull},
        {"IBM866", 0xf1fb0a74c95e12a2ull},
        {"ISO-2022-JP", 0x93cf4dd289e8dd14ull},
        {"ISO-8859-10", 0xe26fcfe886881284ull},
        {"ISO-8859-13", 0xb1e34331abeaf9fcull},
        {"ISO-8859-14", 0xaa633db41cd10d92ull},
        {"ISO-8859-15", 0x50f17382129601deull},
        {"ISO-8859-16", 0xedb234f5afc213ccull},
        {"ISO-8859-2", 0xb57441740434193eull},
        {"ISO-8859-3", 0x66b9dd42479bfd14ull},
        {"ISO-8859-4", 0x6011346286674152ull},
        {"ISO-8859-5", 0x9c4e1447aae28e0cull},
        {"ISO-8859-6", 0x6bdfd9c198383ba6ull},
        {"ISO-8859-7", 0x1bcee941e5132826ull},
        {"ISO-8859-8", 0xd6bf32f3993620a8ull},
        {"ISO-8859-8-I", 0xd6bf32f3993620a8ull},
        {"KOI8-R", 0x3155f876b5c1f57aull},
        {"KOI8-U", 0x34f304c32ab1f892ull},
        {"Shift_JIS", 0x3b712d4bbb78749aull},
        {"UTF-16BE", 0x9545c22270a947ffull},
        {"UTF-16LE", 0x441c464505e82d81ull},
        {"UTF-8", 0x526da31606b16bd6ull},
        {"every label", 0xac04ecd6544b741aull},
        {"gb18030", 0x07bb62ec2fb2225bull},
        {"macintosh", 0xc810c9a08a0764b8ull},
        {"replacement", 0x31d0938b2759704bull},
        {"windows-1250", 0x3045df0b04f72c22ull},
        {"windows-1251", 0xd459eb7ee7f706f2ull},
        {"windows-1252", 0xa56c17bbfe0dc824ull},
        {"windows-1253", 0x86fb2f58594bc77eull},
        {"windows-1254", 0xb0dac23cf634ab58ull},
        {"windows-1255", 0x9ced8f661d9e461aull},
        {"windows-1256", 0x5ac827b8746813c0ull},
        {"windows-1257", 0x3fc60abe3b65d3f8ull},
        {"windows-1258", 0xdd3b140478084616ull},
        {"windows-874", 0xce7097acfcdbc946ull},
        {"x-mac-cyrillic", 0x45a51b400ff62ab4ull},
        {"x-user-defined", 0xa5318ab0465d9c4eull},
    };
    // Built once, as every encoding decodes all 262 bodies.
    const auto bodies = probe_bodies();
    std::map<std::string, std::uint64_t> got;
    // The standard FNV-1a offset basis starts the every-label digest.
    std::uint64_t labels = 0xcbf29ce484222325ull;
    for (auto [label, encoding] : tl::encoding_label_table()) {
        // Chains each label's name and its decoding of the first body, so a label moved to another
        // encoding changes this digest even when every encoding digest stays the same.
        labels = fnv1a(fnv1a(labels, label), decode_body(bodies.front(), label));
        // Only the first label seen for an encoding decodes every body; later labels of the same
        // encoding skip, as their encoding is already digested.
        if (got.count(std::string(encoding))) continue;
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const auto& body : bodies) h = fnv1a(h, decode_body(body, label));
        // Equal values in expected, as for GBK and gb18030, mean those decoders read every probe
        // body alike.
        got[std::string(encoding)] = h;
    }
    got["every label"] = labels;
    for (const auto& [encoding, digest] : got) {
        auto it = expected.find(encoding);
        // A mismatch or an encoding missing from expected prints a line in the map's own form,
        // ready to paste.
        EXPECT_TRUE(it != expected.end() && it->second == digest)
            << "{\"" << encoding << "\", 0x" << std::hex << std::setw(16) << std::setfill('0') << digest << "ull},";
    }
    // The loop above walks only got, so this size check catches expected entries that no label in
    // the table reaches.
    EXPECT_EQ(got.size(), expected.size());
}

}  // namespace
