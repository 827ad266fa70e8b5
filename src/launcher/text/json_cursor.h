#pragma once
// A strict JSON reader that walks a text token by token and knows where it stands, so that
// every error names the line and column of the fault. Written by hand because nlohmann's SAX
// events carry no position, and the update list's errors must carry one (see update_list.h).
//
// Syntax is RFC 8259 with nothing added: no comments, no trailing commas, whitespace only
// space, tab, line feed and carriage return. Error texts follow one style: "<what> at line L
// column C", lines and columns counted from 1, columns in characters.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tl {

// What a value is, from its first character.
enum class JsonKind { object, array, string, number, boolean, null, invalid, end };

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : m_text(text) {}

    // Skips whitespace and tells what the next value is, without consuming it.
    JsonKind peek_kind();
    // Skips whitespace and consumes `c` when it is next; gives whether it was.
    bool accept(char c);
    // True when only whitespace is left.
    bool at_end();

    platform::Result<std::string> read_string();
    // A number in JSON syntax, as written.
    platform::Result<std::string_view> read_number();
    // The literals true, false and null.
    platform::Result<std::string_view> read_literal();
    // Any value, checked but not kept.
    platform::Result<void> skip_value();

    // An array: `element` is called with the cursor at each element and must consume it.
    platform::Result<void> read_array(const std::function<platform::Result<void>()>& element);
    // An object: `member` is called with each key (escapes resolved) and the offset where the
    // key began, with the cursor at the member's value, which it must consume.
    platform::Result<void> read_object(
        const std::function<platform::Result<void>(const std::string& key, std::size_t key_at)>& member);

    // A number's text read as an unsigned 64-bit integer: integer syntax only, in range.
    // The error names the number and, when given, the position where it began.
    platform::Result<std::uint64_t> read_u64();

    // Describes the next value (integer `5`, string "x", map, ...), consuming it when it is a
    // scalar. A scalar that is not valid JSON gives its syntax error instead.
    platform::Result<std::string> describe_next_value();
    // "invalid type: <the next value>, expected <expected>" at the position where the value
    // begins, or the value's syntax error.
    platform::Error type_error(std::string_view expected);

    // The error text for `what` at the current position (after skipping whitespace).
    platform::Error error_here(std::string_view what);
    platform::Error error_at(std::string_view what, std::size_t offset) const;
    std::size_t offset() const { return m_pos; }

    // The end-of-input error while a `what` ("value", "list", "object", "string") is open.
    platform::Error eof_while(std::string_view what) const;

private:
    void skip_ws();
    platform::Result<void> read_container(bool is_array, const std::function<platform::Result<void>()>& element);
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
};

}  // namespace tl
