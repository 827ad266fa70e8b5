/*
 * Parses Content-Type values for their charset parameter and decodes response bodies into UTF-8.
 * decode_body takes the encoding name from encoding_for_label, falling back to UTF-8 for an
 * unknown label, and lets a byte-order mark override that name and be stripped. It then looks the
 * name up in the decoders table: names with an ICU converter go to ICU, and the rest are decoded
 * by hand here. Malformed bytes are replaced rather than reported. A converter that cannot be
 * opened, or a name missing from the table, ends the process through platform::fatal instead of
 * returning an error.
 */
#include "launcher/text/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "launcher/text/utf8.h"
#include "platform/process.h"

namespace tl {
namespace {

// --- Content-Type -----------------------------------------------------------------------------

bool is_token_char(char c) {
    // The HTTP token characters are letters, digits and the listed symbols. Anything else, such as
    // space, '/', ';', '=' or '"', ends a token.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Only `a` is lowercased, so `b` must already be lowercase ASCII.
bool lower_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// --- Decoders ------------------------------------------------------------------------------------

const char* const replacement_utf8 = "\xEF\xBF\xBD";

// The standard's encoding names and ICU's converters for them. Three are not ICU's: the
// replacement and x-user-defined decoders are defined by the standard itself, and Debian's ICU
// data holds no ISO-8859-16, whose table is below.
struct Decoder {
    std::string_view encoding;
    const char* icu_name;  // nullptr: decoded by hand below
};
// decode_body finds entries here by exact, case-sensitive name, so an encoding spelled differently
// from this table ends the process.
constexpr std::array<Decoder, 40> decoders{{
    {"UTF-8", "UTF-8"},           {"IBM866", "ibm-866"},          {"ISO-8859-2", "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3"}, {"ISO-8859-4", "ISO-8859-4"},   {"ISO-8859-5", "ISO-8859-5"},
    {"ISO-8859-6", "ISO-8859-6"}, {"ISO-8859-7", "ISO-8859-7"},   {"ISO-8859-8", "ISO-8859-8"},
    {"ISO-8859-8-I", "ISO-8859-8"}, {"ISO-8859-10", "ISO-8859-10"}, {"ISO-8859-13", "ISO-8859-13"},
    {"ISO-8859-14", "ISO-8859-14"}, {"ISO-8859-15", "ISO-8859-15"}, {"ISO-8859-16", nullptr},
    {"KOI8-R", "KOI8-R"},         {"KOI8-U", "KOI8-U"},           {"macintosh", "macintosh"},
    {"windows-874", "windows-874"}, {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"}, {"windows-1253", "windows-1253"}, {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"}, {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"}, {"x-mac-cyrillic", "x-mac-cyrillic"},
    // The standard's GBK decoder is its gb18030 decoder.
    {"GBK", "GB18030"},           {"gb18030", "GB18030"},         {"Big5", "Big5-HKSCS"},
    {"EUC-JP", "EUC-JP"},         {"ISO-2022-JP", "ISO-2022-JP"}, {"Shift_JIS", "windows-31j"},
    {"EUC-KR", "windows-949"},    {"UTF-16BE", "UTF-16BE"},       {"UTF-16LE", "UTF-16LE"},
    {"replacement", nullptr},     {"x-user-defined", nullptr},
}};

std::string decode_with_icu(std::string_view body, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    // ucnv_close is attached as the deleter, so the converter is closed on every return path,
    // including after the failure checks.
    std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(name, &status), ucnv_close);
    // The names above are fixed; ICU without them is a broken installation.
    if (U_FAILURE(status)) platform::fatal(std::string("ICU has no converter for ") + name);
    // The default callback substitutes U+FFFD for each malformed sequence, as the standard asks.
    icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), conv.get(), status);
    if (U_FAILURE(status)) platform::fatal(std::string("ICU conversion failed: ") + u_errorName(status));
    std::string out;
    // ICU holds the text in UTF-16, and it is converted to UTF-8 for the caller.
    text.toUTF8String(out);
    return out;
}

// ISO-8859-16 from 0xA0 on; below that each byte is its own code point.
constexpr std::array<char16_t, 96> iso_8859_16_high{
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Each byte yields one code point. The reserve covers the ASCII case, since higher bytes take two
// or three UTF-8 bytes. Example: 0xA4 indexes entry 4, U+20AC.
std::string decode_iso_8859_16(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        auto b = static_cast<unsigned char>(c);
        append_utf8(out, b < 0xA0 ? char32_t{b} : char32_t{iso_8859_16_high[b - 0xA0]});
    }
    return out;
}

}  // namespace

// Rejects the whole value if any byte is outside tab and printable ASCII. It then requires type
// '/' subtype followed by ';'-separated name=value parameters, with spaces or tabs allowed around
// the separators. Example: "text/html; Charset="utf-8"" gives utf-8.
std::optional<std::string> charset_of_content_type(std::string_view v) {
    for (char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    std::size_t i = 0;
    auto skip_ows = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    };
    auto token = [&] {
        std::size_t from = i;
        while (i < v.size() && is_token_char(v[i])) ++i;
        return v.substr(from, i - from);
    };
    skip_ows();
    if (token().empty() || i >= v.size() || v[i++] != '/' || token().empty()) return std::nullopt;
    std::optional<std::string> charset;
    for (;;) {
        skip_ows();
        if (i >= v.size()) return charset;
        if (v[i++] != ';') return std::nullopt;
        skip_ows();
        if (i >= v.size()) return charset;  // a lone trailing ';' is tolerated
        auto name = token();
        if (name.empty() || i >= v.size() || v[i++] != '=') return std::nullopt;
        std::string value;
        // A quoted value ends at the first unescaped quote, and a backslash takes the next byte
        // literally. An empty quoted value is allowed, while an empty unquoted one is not.
        if (i < v.size() && v[i] == '"') {
            ++i;
            for (;;) {
                if (i >= v.size()) return std::nullopt;
                char c = v[i++];
                if (c == '"') break;
                if (c == '\\') {
                    if (i >= v.size()) return std::nullopt;
                    c = v[i++];
                }
                value += c;
            }
        } else {
            value = std::string(token());
            if (value.empty()) return std::nullopt;
        }
        // Only the first charset parameter counts. Later parameters are still parsed, so a
        // malformed one after it rejects the whole value.
        if (!charset && lower_equals(name, "charset")) charset = std::move(value);
    }
}

// Example: the label "latin1" with a body starting FF FE decodes as UTF-16LE, with the mark
// removed.
std::string decode_body(std::string_view body, std::string_view label) {
    std::string_view encoding = encoding_for_label(label).value_or("UTF-8");
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = "UTF-8";
        body.remove_prefix(3);
    } else if (body.substr(0, 2) == "\xFE\xFF") {
        encoding = "UTF-16BE";
        body.remove_prefix(2);
    } else if (body.substr(0, 2) == "\xFF\xFE") {
        encoding = "UTF-16LE";
        body.remove_prefix(2);
    }
    const Decoder* d = nullptr;
    for (const auto& candidate : decoders)
        if (candidate.encoding == encoding) d = &candidate;
    if (d == nullptr) platform::fatal("no decoder for encoding " + std::string(encoding));
    if (d->icu_name != nullptr) return decode_with_icu(body, d->icu_name);
    // The replacement encoding turns any non-empty body into a single U+FFFD and an empty body
    // into empty text.
    if (encoding == "replacement") return body.empty() ? std::string() : std::string(replacement_utf8);
    if (encoding == "ISO-8859-16") return decode_iso_8859_16(body);
    std::string out;  // x-user-defined: bytes above 0x7F map to U+F780 and up
    for (char c : body) {
        // Example: byte 0x80 becomes U+F780 and 0xFF becomes U+F7FF, while ASCII bytes pass
        // through unchanged.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out += c;
        else append_utf8(out, 0xF780 + (b - 0x80));
    }
    return out;
}

}  // namespace tl
