// Argument decoding: accepted forms, absent values and the errors that name command and key.

#include <gtest/gtest.h>

#include "lib/app/args.h"

using nlohmann::json;

// arg_opt_u64 takes only integer literals from 0 to 2^64 - 1. A null and an absent key both
// succeed with no value. 2^64, negatives, whole-valued floats, exponents, strings and booleans are
// all errors.
TEST(Args, UnsignedIntegerAcceptsOnlyIntegerSyntaxInRange) {
    struct Row {
        const char* text;
        bool ok;
        std::optional<std::uint64_t> value;
    };
    for (const Row& r : std::vector<Row>{{R"({"n":0})", true, 0},
                                         {R"({"n":18446744073709551615})", true, 18446744073709551615ull},
                                         {R"({"n":null})", true, std::nullopt},
                                         {R"({})", true, std::nullopt},
                                         {R"({"n":18446744073709551616})", false, std::nullopt},
                                         {R"({"n":-1})", false, std::nullopt},
                                         {R"({"n":5.0})", false, std::nullopt},
                                         {R"({"n":1e3})", false, std::nullopt},
                                         {R"({"n":"5"})", false, std::nullopt},
                                         {R"({"n":true})", false, std::nullopt}}) {
        auto r2 = tl::arg_opt_u64(json::parse(r.text), "cmd", "n");
        EXPECT_EQ(r2.ok(), r.ok) << r.text;
        // The value is compared only when both sides succeeded, so a wrong ok() is not reported
        // twice.
        if (r.ok && r2.ok()) {
            EXPECT_EQ(*r2, r.value) << r.text;
        }
    }
}

// Nothing is trimmed or unquoted: spaces, quotes and backslashes reach the caller byte for byte.
TEST(Args, StringIsTakenExactlyAsSent) {
    auto r = tl::arg_string(json{{"k", "  \"C:\\\\x\"  "}}, "cmd", "k");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "  \"C:\\\\x\"  ");
}

// A key that is present but null succeeds. An absent key fails, with an error naming both the
// command and the key.
TEST(Args, AnyValueAcceptsNullButNotAMissingKey) {
    EXPECT_TRUE(tl::arg_any(json{{"p", nullptr}}, "cmd", "p").ok());
    auto missing = tl::arg_any(json::object(), "game_action", "payload");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("game_action"), std::string::npos);
    EXPECT_NE(missing.error().find("payload"), std::string::npos);
}

// A non-object argument is treated as having no keys. A required string fails, while an optional
// bool succeeds with no value.
TEST(Args, NonObjectArgumentsHaveNoKeys) {
    EXPECT_FALSE(tl::arg_string(json::array({"x"}), "cmd", "k").ok());
    auto b = tl::arg_opt_bool(json("text"), "cmd", "k");
    ASSERT_TRUE(b.ok());
    EXPECT_FALSE(b->has_value());
}
