// JSON from the page: its nesting is bounded before anything walks it, and depth means
// containers only (brackets inside a string are text).

#include <gtest/gtest.h>

#include "page_json.h"

namespace {

// Wraps the scalar 0 in levels containers, so the depth equals levels: nested(2) gives [[0]] and
// nested(2, '{', '}') gives {"k":{"k":0}}.
std::string nested(std::size_t levels, char open = '[', char close = ']') {
    std::string inner = open == '{' ? "" : "0";
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += open == '{' ? "0" : inner;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

// Arrays and objects alike are accepted at 128 levels and refused at 129. An unclosed run of
// 100000 brackets fails on depth rather than syntax, and 5000 brackets inside a string add no
// depth.
TEST(PageJson, DepthIsLimitedToTheBackEndsLimit) {
    const std::string too_deep = "event payload nested deeper than 128 levels";
    struct Case {
        std::string what;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"arrays at the limit", nested(128), nullptr},
        {"objects at the limit", nested(128, '{', '}'), nullptr},
        {"arrays one past", nested(129), too_deep.c_str()},
        {"objects one past", nested(129, '{', '}'), too_deep.c_str()},
        {"a hundred thousand", nested(100000), too_deep.c_str()},
        {"deep but not closed", std::string(100000, '['), too_deep.c_str()},
        {"brackets in a string", "[\"" + std::string(5000, '[') + "\"]", nullptr},
        {"scalars", "\"text\"", nullptr},
        {"malformed", "{\"a\":", "malformed event payload"},
        {"trailing text", "[1] x", "malformed event payload"},
        {"empty", "", "malformed event payload"},
    };
    for (const auto& c : cases) {
        auto got = shell::parse_page_json(c.text, "event payload");
        if (!c.error) {
            EXPECT_TRUE(got) << c.what;
        } else {
            // ASSERT ends the test on an unexpected success, so error() is only read from a failed
            // result. The expected messages carry the label passed as the second argument.
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error(), c.error) << c.what;
        }
    }
    // A successful parse can be indexed by key and position, and a JSON null compares equal to
    // nullptr.
    auto ok = shell::parse_page_json(R"({"a":[1,{"b":null}]})", "x");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["a"][1]["b"], nullptr);
}

}  // namespace
