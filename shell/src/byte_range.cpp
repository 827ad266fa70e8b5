#include "byte_range.h"

#include <charconv>

namespace shell {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only: from_chars alone would accept a sign in some forms and stop at junk.
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// One "first-last", "first-" or "-suffix"; nothing when it is malformed.
std::optional<RangeRequest> one_range(std::string_view spec, std::uint64_t size) {
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first_text = trim(spec.substr(0, dash));
    auto last_text = trim(spec.substr(dash + 1));

    if (first_text.empty()) {  // the final `suffix` bytes
        auto suffix = number(last_text);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return Unsatisfiable{};
        std::uint64_t n = *suffix < size ? *suffix : size;
        return ByteRange{size - n, size - 1};
    }
    auto first = number(first_text);
    if (!first) return std::nullopt;
    std::optional<std::uint64_t> last;
    if (!last_text.empty()) {
        last = number(last_text);
        if (!last || *last < *first) return std::nullopt;
    }
    if (*first >= size) return Unsatisfiable{};
    std::uint64_t end = (!last || *last >= size) ? size - 1 : *last;
    return ByteRange{*first, end};
}

}  // namespace

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
    if (!header) return WholeFile{};
    std::string_view h = trim(*header);
    constexpr std::string_view unit = "bytes=";
    if (!h.starts_with(unit)) return WholeFile{};
    h = h.substr(unit.size());
    if (h.find(',') == std::string_view::npos) return one_range(trim(h), size).value_or(WholeFile{});

    // Several ranges: the whole file when any of them can be served, as a multi-part answer
    // would copy every part, overlaps and all, however many the header names.
    bool any_part = false;
    bool any_satisfiable = false;
    while (true) {
        auto comma = h.find(',');
        auto spec = trim(h.substr(0, comma));
        // Empty elements are allowed between commas.
        if (!spec.empty()) {
            auto r = one_range(spec, size);
            if (!r) return WholeFile{};
            any_part = true;
            any_satisfiable = any_satisfiable || std::holds_alternative<ByteRange>(*r);
        }
        if (comma == std::string_view::npos) break;
        h.remove_prefix(comma + 1);
    }
    if (!any_part || any_satisfiable) return WholeFile{};
    return Unsatisfiable{};
}

}  // namespace shell
