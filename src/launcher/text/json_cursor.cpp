/*
 * Implements the cursor's reading: each read method first skips whitespace, then consumes one
 * token from the front of the held text by advancing m_pos. Every failure becomes a message with a
 * line and column through error_at. Callers drive structure through read_array and read_object,
 * which hand control back to a callback for each element or member. skip_value and the callbacks
 * re-enter those methods for nesting, with m_depth counting the open containers on the one shared
 * cursor. Numbers and literals come back as views into the held text, so that text must outlive
 * them; strings come back as decoded copies.
 */
#include "launcher/text/json_cursor.h"

#include <charconv>
#include <functional>

#include "launcher/text/utf8.h"

namespace tl {
namespace {

// Nested arrays and objects deeper than this fail instead of exhausting the worker's stack.
constexpr int max_depth = 128;

// Only the four JSON whitespace bytes count, so a vertical tab or form feed is not skipped and
// peek_kind reports it as invalid.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A result of -1 marks a non-hex byte, which read_hex4 in read_string turns into an escape error.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void JsonCursor::skip_ws() {
    while (m_pos < m_text.size() && is_ws(m_text[m_pos])) ++m_pos;
}

// The kind is chosen from the first byte only: a 't' here does not prove that "true" follows, and
// read_literal checks the whole word.
JsonKind JsonCursor::peek_kind() {
    skip_ws();
    if (m_pos >= m_text.size()) return JsonKind::end;
    switch (m_text[m_pos]) {
        case '{': return JsonKind::object;
        case '[': return JsonKind::array;
        case '"': return JsonKind::string;
        case 't':
        case 'f': return JsonKind::boolean;
        case 'n': return JsonKind::null;
        default: return (m_text[m_pos] == '-' || is_digit(m_text[m_pos])) ? JsonKind::number : JsonKind::invalid;
    }
}

bool JsonCursor::accept(char c) {
    skip_ws();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool JsonCursor::at_end() {
    skip_ws();
    return m_pos >= m_text.size();
}

platform::Error JsonCursor::error_at(std::string_view what, std::size_t offset) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++line;
            column = 0;
        } else if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80) {
            ++column;  // continuation bytes belong to the character before them
        }
    }
    // The faulty character itself is the next one; at the end of input, the column after the last.
    return platform::err(std::string(what) + " at line " + std::to_string(line) + " column " +
                         std::to_string(column + 1));
}

platform::Error JsonCursor::error_here(std::string_view what) {
    skip_ws();
    return error_at(what, m_pos);
}

// Always points just after the last byte, whatever construct was open.
platform::Error JsonCursor::eof_while(std::string_view what) const {
    return error_at("EOF while parsing " + std::string(what), m_text.size());
}

platform::Result<std::string> JsonCursor::read_string() {
    skip_ws();
    if (m_pos >= m_text.size()) return eof_while("a value");
    if (m_text[m_pos] != '"') return error_here("expected a string");
    ++m_pos;
    std::string out;
    for (;;) {
        if (m_pos >= m_text.size()) return eof_while("a string");
        char c = m_text[m_pos];
        if (c == '"') {
            ++m_pos;
            return out;
        }
        // Raw bytes below 0x20 are refused, while bytes 0x80 and up are copied as they stand, so
        // the output is valid UTF-8 only when the input was.
        if (static_cast<unsigned char>(c) < 0x20)
            return error_at("control character (\\u0000-\\u001F) found while parsing a string", m_pos);
        if (c != '\\') {
            out += c;
            ++m_pos;
            continue;
        }
        // Kept so that escape errors point at the backslash rather than at the bad hex digit.
        std::size_t escape_at = m_pos;
        if (++m_pos >= m_text.size()) return eof_while("a string");
        char e = m_text[m_pos++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Returns -2 when fewer than four bytes remain (an end-of-input error) and -1 for
                // a non-hex digit. m_pos moves only on success.
                auto read_hex4 = [&]() -> int {
                    if (m_pos + 4 > m_text.size()) return -2;
                    int v = 0;
                    for (int k = 0; k < 4; ++k) {
                        int h = hex_value(m_text[m_pos + k]);
                        if (h < 0) return -1;
                        v = v * 16 + h;
                    }
                    m_pos += 4;
                    return v;
                };
                int hi = read_hex4();
                if (hi == -2) return eof_while("a string");
                if (hi < 0) return error_at("invalid escape", escape_at);
                std::uint32_t cp = static_cast<std::uint32_t>(hi);
                if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at("lone trailing surrogate in hex escape", escape_at);
                // A leading surrogate needs a trailing one escaped right after it. A missing
                // second escape, a non-hex one or a value outside DC00..DFFF all give the
                // leading-surrogate error at the first backslash.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_pos + 2 > m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u')
                        return error_at("lone leading surrogate in hex escape", escape_at);
                    m_pos += 2;
                    int lo = read_hex4();
                    if (lo == -2) return eof_while("a string");
                    if (lo < 0xDC00 || lo > 0xDFFF) return error_at("lone leading surrogate in hex escape", escape_at);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
                }
                append_utf8(out, static_cast<char32_t>(cp));
                break;
            }
            default: return error_at("invalid escape", escape_at);
        }
    }
}

// Follows the JSON grammar: an optional minus, then either a single 0 or a digit run, then an
// optional fraction and exponent, each needing at least one digit. Nothing after the number is
// checked, so "01" yields "0" and leaves the 1 as the next token, and "-.5" fails at the '.'.
platform::Result<std::string_view> JsonCursor::read_number() {
    skip_ws();
    std::size_t start = m_pos;
    auto digits = [&] {
        std::size_t from = m_pos;
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) ++m_pos;
        return m_pos - from;
    };
    // A number cut off by the end of the text is reported as EOF. Anything else is reported as an
    // invalid number at the offending byte.
    auto fail = [&]() -> platform::Result<std::string_view> {
        if (m_pos >= m_text.size()) return eof_while("a value");
        return error_at("invalid number", m_pos);
    };
    if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '0') {
        ++m_pos;
    } else if (digits() == 0) {
        return fail();
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        ++m_pos;
        if (digits() == 0) return fail();
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        ++m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) ++m_pos;
        if (digits() == 0) return fail();
    }
    // A view into the held text, valid only while that text lives.
    return m_text.substr(start, m_pos - start);
}

platform::Result<std::string_view> JsonCursor::read_literal() {
    skip_ws();
    for (std::string_view lit : {"true", "false", "null"}) {
        if (m_text.substr(m_pos, lit.size()) == lit) {
            m_pos += lit.size();
            return lit;
        }
        // A cut-off literal at the very end is an end-of-input fault, not a wrong word.
        if (m_pos + lit.size() > m_text.size() && lit.substr(0, m_text.size() - m_pos) == m_text.substr(m_pos))
            return eof_while("a value");
    }
    return error_here("expected value");
}

// The loop shared by arrays and objects. An empty container is accepted right after its opening
// bracket. Otherwise each element must be followed by the closing bracket or a comma, and a comma
// followed directly by the closing bracket is refused.
platform::Result<void> JsonCursor::read_container(bool is_array, const std::function<platform::Result<void>()>& element) {
    const char close = is_array ? ']' : '}';
    const char* what = is_array ? "a list" : "an object";
    // A value other than the bracket is reported as a type mismatch, such as "invalid type:
    // integer `5`, expected a sequence".
    if (!accept(is_array ? '[' : '{')) return type_error(is_array ? "a sequence" : "a map");
    // m_pos - 1 is the opening bracket just accepted, so the error points at the bracket that went
    // too deep.
    if (++m_depth > max_depth) return error_at("recursion limit exceeded", m_pos - 1);
    if (!accept(close)) {
        for (;;) {
            // Checked both before and after each element, so a text cut off inside the container
            // gives the container's EOF message.
            if (at_end()) return eof_while(what);
            auto r = element();
            if (!r) return r;
            if (at_end()) return eof_while(what);
            if (accept(close)) break;
            if (!accept(',')) return error_here(is_array ? "expected `,` or `]`" : "expected `,` or `}`");
            // m_pos - 1 is the closing bracket that came straight after the comma.
            if (accept(close)) return error_at("trailing comma", m_pos - 1);
        }
    }
    // Only a container that closes successfully lowers the depth.
    --m_depth;
    return {};
}

platform::Result<void> JsonCursor::read_array(const std::function<platform::Result<void>()>& element) {
    return read_container(true, element);
}

// Each member is read as a string key, a colon and then the caller's callback for the value.
// key_at is the offset of the key's opening quote, because peek_kind has already skipped the
// whitespace before it.
platform::Result<void> JsonCursor::read_object(const std::function<platform::Result<void>(const std::string&, std::size_t)>& member) {
    return read_container(false, [&]() -> platform::Result<void> {
        if (peek_kind() != JsonKind::string) return error_here("key must be a string");
        std::size_t key_at = m_pos;
        auto key = read_string();
        if (!key) return platform::err(key.error());
        if (at_end()) return eof_while("an object");
        if (!accept(':')) return error_here("expected `:`");
        return member(*key, key_at);
    });
}

// Containers recurse through read_array and read_object, so nesting stays bounded by max_depth.
// Scalars are consumed through describe_next_value, whose text is discarded.
platform::Result<void> JsonCursor::skip_value() {
    switch (peek_kind()) {
        case JsonKind::array: return read_array([this] { return skip_value(); });
        case JsonKind::object: return read_object([this](const std::string&, std::size_t) { return skip_value(); });
        default: {
            auto d = describe_next_value();
            if (!d) return platform::err(d.error());
            return {};
        }
    }
}

// start is taken after skipping whitespace, so errors point at the number's first character.
// Examples: "1.0" and "1e3" give floating-point errors, "-1" and "-0" give value errors, and
// "18446744073709551616" overflows from_chars and gives a value error.
platform::Result<std::uint64_t> JsonCursor::read_u64() {
    skip_ws();
    std::size_t start = m_pos;
    switch (peek_kind()) {
        case JsonKind::number: break;
        case JsonKind::end: return eof_while("a value");
        case JsonKind::invalid: return error_here("expected value");
        default: return type_error("u64");
    }
    auto text = read_number();
    if (!text) return platform::err(text.error());
    if (text->find_first_of(".eE") != std::string_view::npos)
        return error_at("invalid type: floating point `" + std::string(*text) + "`, expected u64", start);
    if (text->front() == '-')
        return error_at("invalid value: integer `" + std::string(*text) + "`, expected u64", start);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size())
        return error_at("invalid value: integer `" + std::string(*text) + "`, expected u64", start);
    return v;
}

// Containers are named but not consumed, leaving the cursor on their bracket. Scalars are read in
// full, so a malformed one yields its syntax error instead of a description.
platform::Result<std::string> JsonCursor::describe_next_value() {
    switch (peek_kind()) {
        case JsonKind::object: return std::string("map");
        case JsonKind::array: return std::string("sequence");
        case JsonKind::string: {
            auto s = read_string();
            if (!s) return platform::err(s.error());
            return "string \"" + *s + "\"";
        }
        case JsonKind::number: {
            auto n = read_number();
            if (!n) return platform::err(n.error());
            bool fraction = n->find_first_of(".eE") != std::string_view::npos;
            return (fraction ? "floating point `" : "integer `") + std::string(*n) + "`";
        }
        case JsonKind::boolean:
        case JsonKind::null: {
            auto l = read_literal();
            if (!l) return platform::err(l.error());
            if (*l == "null") return std::string("null");
            return "boolean `" + std::string(*l) + "`";
        }
        case JsonKind::end: return eof_while("a value");
        case JsonKind::invalid: break;
    }
    return error_here("expected value");
}

platform::Error JsonCursor::type_error(std::string_view expected) {
    skip_ws();
    std::size_t start = m_pos;
    auto d = describe_next_value();
    if (!d) return platform::err(d.error());
    return error_at("invalid type: " + *d + ", expected " + std::string(expected), start);
}

}  // namespace tl
