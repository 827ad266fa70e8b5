// The strict reading of the update list's text.

#include <array>

#include "launcher/text/json_cursor.h"
#include "launcher/update/update_list.h"

namespace tl {
namespace {

using platform::Result;

// Used as the type error when a list entry is neither an object nor an array; the next constant
// ends the length error, so a four-element entry such as [1,"a",null,"p"] fails with "invalid
// length 4, expected struct UpdateEntry with 5 elements".
constexpr std::string_view entry_expected = "struct UpdateEntry";
constexpr std::string_view array_entry_expected = "struct UpdateEntry with 5 elements";

// The name key as the maker's tools have written it over time: plain, accented in UTF-8, and
// the accented form mis-decoded as Windows-1252 once and twice. They are one field.
constexpr std::array<std::string_view, 4> name_keys = {
    "nome_atualizacao",
    "nome_atualiza\xc3\xa7\xc3\xa3o",
    "nome_atualiza\xc3\x83\xc2\xa7\xc3\x83\xc2\xa3o",
    "nome_atualiza\xc3\x83\xc6\x92\xc3\x82\xc2\xa7\xc3\x83\xc6\x92\xc3\x82\xc2\xa3o",
};

// The first five values index both field_names and the seen array in read_object_entry, so their
// order must match field_names; f_other comes last and indexes neither.
enum Field { f_id, f_name, f_size, f_caminho, f_url, f_other };

// Keys match exactly and case-sensitively, and all four name spellings map to f_name, so an object
// holding two of them fails as a duplicate `nome_atualizacao`.
Field field_of(std::string_view key) {
    if (key == "id") return f_id;
    if (key == "size") return f_size;
    if (key == "caminho") return f_caminho;
    if (key == "url") return f_url;
    for (auto k : name_keys)
        if (key == k) return f_name;
    return f_other;
}

// Indexed by Field; errors name the plain key even when the object used another spelling.
constexpr std::array<std::string_view, 5> field_names = {"id", "nome_atualizacao", "size", "caminho", "url"};

Result<std::string> read_text(JsonCursor& in) {
    if (in.peek_kind() != JsonKind::string) return in.type_error("a string");
    return in.read_string();
}

// A null size gives an empty optional; any other value must be an unsigned integer, and read_u64's
// own error is returned unchanged.
Result<std::optional<std::uint64_t>> read_optional_u64(JsonCursor& in) {
    if (in.peek_kind() == JsonKind::null) {
        auto l = in.read_literal();
        if (!l) return platform::err(l.error());
        return std::optional<std::uint64_t>{};
    }
    auto v = in.read_u64();
    if (!v) return platform::err(v.error());
    return std::optional<std::uint64_t>{*v};
}

// Reads the value of `field` into `entry`.
Result<void> read_field(JsonCursor& in, Field field, UpdateEntry& entry) {
    // Reads exactly one value at the cursor; unknown keys are skipped whatever their type, so
    // extra fields never fail the list.
    switch (field) {
        case f_id: {
            auto v = in.read_u64();
            if (!v) return platform::err(v.error());
            entry.id = *v;
            return {};
        }
        case f_size: {
            auto v = read_optional_u64(in);
            if (!v) return platform::err(v.error());
            entry.size = *v;
            return {};
        }
        case f_name:
        case f_caminho:
        case f_url: {
            auto v = read_text(in);
            if (!v) return platform::err(v.error());
            (field == f_name ? entry.nome_atualizacao : field == f_caminho ? entry.caminho : entry.url) = std::move(*v);
            return {};
        }
        case f_other: return in.skip_value();
    }
    return {};
}

Result<UpdateEntry> read_object_entry(JsonCursor& in) {
    UpdateEntry entry;
    std::array<bool, 5> seen{};
    // Only known fields are tracked: a repeated known field fails at its key's offset, while
    // unknown keys may repeat freely.
    auto r = in.read_object([&](const std::string& key, std::size_t key_at) -> Result<void> {
        Field field = field_of(key);
        if (field != f_other) {
            if (seen[field]) return in.error_at("duplicate field `" + std::string(field_names[field]) + "`", key_at);
            seen[field] = true;
        }
        return read_field(in, field, entry);
    });
    if (!r) return platform::err(r.error());
    // The offset is just past the closing brace, where the reader found the field missing.
    for (Field required : {f_id, f_caminho, f_url})
        if (!seen[required])
            return in.error_at("missing field `" + std::string(field_names[required]) + "`", in.offset() - 1);
    // Name and size may be left out of an object: the name stays empty and the size absent.
    return entry;
}

Result<UpdateEntry> read_array_entry(JsonCursor& in) {
    // The array form is positional, so all five slots are needed, the name must be a string and
    // the size null or an unsigned integer.
    constexpr std::array<Field, 5> order = {f_id, f_name, f_size, f_caminho, f_url};
    UpdateEntry entry;
    std::size_t count = 0;
    auto r = in.read_array([&]() -> Result<void> {
        // Elements past the fifth are skipped but still counted, so [1,"a",null,"p","u","x"] fails
        // with length 6 instead of being accepted.
        auto one = count < order.size() ? read_field(in, order[count], entry) : in.skip_value();
        ++count;
        return one;
    });
    if (!r) return platform::err(r.error());
    if (count != order.size())
        return in.error_at("invalid length " + std::to_string(count) + ", expected " + std::string(array_entry_expected),
                           in.offset() - 1);
    return entry;
}

// Dispatches on the next value's kind without consuming it, so each reader sees the whole entry.
Result<UpdateEntry> read_entry(JsonCursor& in) {
    switch (in.peek_kind()) {
        case JsonKind::object: return read_object_entry(in);
        case JsonKind::array: return read_array_entry(in);
        default: return in.type_error(entry_expected);
    }
}

}  // namespace

Result<std::vector<UpdateEntry>> parse_update_list(std::string_view text) {
    JsonCursor in(text);
    std::vector<UpdateEntry> list;
    // The top level must be an array; [] gives an empty list, and the first entry that fails ends
    // the read with no partial list.
    auto r = in.read_array([&]() -> Result<void> {
        auto e = read_entry(in);
        if (!e) return platform::err(e.error());
        list.push_back(std::move(*e));
        return {};
    });
    if (!r) return platform::err(r.error());
    // Text left after the closing bracket, as at_end judges it, fails the whole list.
    if (!in.at_end()) return in.error_here("trailing characters");
    return list;
}

}  // namespace tl
