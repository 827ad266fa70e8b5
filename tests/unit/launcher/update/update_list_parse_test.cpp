// Reading the update list's text: the two entry forms, the four name keys, the integer rules,
// and the faults that fail the whole list with a positioned error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/update/update_list.h"

using tl::parse_update_list;
using tl::UpdateEntry;

namespace {

// On failure it records the input and the error but still returns an empty vector, so the caller's
// size assertion stops the test instead of a bad dereference.
std::vector<UpdateEntry> parse_ok(const std::string& text) {
    auto r = parse_update_list(text);
    EXPECT_TRUE(r.ok()) << text << "\n -> " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::vector<UpdateEntry>{};
}

// The key spellings that must all fill nome_atualizacao; the UTF-8 accented form and the two
// further byte forms are each accepted as the same key.
const std::string plain_name = "nome_atualizacao";
const std::string accented_name = "nome_atualiza\xc3\xa7\xc3\xa3o";
const std::string once_misread_name = "nome_atualiza\xc3\x83\xc2\xa7\xc3\x83\xc2\xa3o";
const std::string twice_misread_name = "nome_atualiza\xc3\x83\xc6\x92\xc3\x82\xc2\xa7\xc3\x83\xc6\x92\xc3\x82\xc2\xa3o";

// Object keys may appear in any order; the array form is positional: id, name, size, caminho, url.
// Whitespace, including \r and \n around and between tokens, is ignored.
TEST(UpdateListParse, ObjectAndArrayFormsGiveTheSameRecord) {
    UpdateEntry want{7, "Patch 7", 120, "data/x.dat", "http://h/x"};
    for (const std::string text : {
             R"([{"id":7,"nome_atualizacao":"Patch 7","size":120,"caminho":"data/x.dat","url":"http://h/x"}])",
             R"([{"url":"http://h/x","caminho":"data/x.dat","size":120,"nome_atualizacao":"Patch 7","id":7}])",
             R"([[7,"Patch 7",120,"data/x.dat","http://h/x"]])",
             " \t\r\n[ [ 7 , \"Patch 7\" , 120 , \"data/x.dat\" , \"http://h/x\" ] ]\n\n",
         }) {
        auto list = parse_ok(text);
        ASSERT_EQ(list.size(), 1u) << text;
        EXPECT_EQ(list[0], want) << text;
    }
}

// A missing name becomes "", and a missing or null size becomes nullopt, while 0 stays a present
// size. Entries keep document order, and a repeated id across entries is not rejected.
TEST(UpdateListParse, DefaultsAndDocumentOrder) {
    auto list = parse_ok(R"([
        {"id":3,"caminho":"a","url":"u1"},
        {"id":1,"caminho":"b","url":"u2","size":null},
        {"id":2,"caminho":"c","url":"u3","size":0},
        [0,"",null,"d","u4"],
        {"id":3,"caminho":"","url":""}
    ])");
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], (UpdateEntry{3, "", std::nullopt, "a", "u1"}));
    EXPECT_EQ(list[1], (UpdateEntry{1, "", std::nullopt, "b", "u2"}));
    EXPECT_EQ(list[2], (UpdateEntry{2, "", 0, "c", "u3"}));
    EXPECT_EQ(list[3], (UpdateEntry{0, "", std::nullopt, "d", "u4"}));
    EXPECT_EQ(list[4], (UpdateEntry{3, "", std::nullopt, "", ""}));
    EXPECT_TRUE(parse_ok("[]").empty());
    EXPECT_TRUE(parse_ok(" [ ] ").empty());
}

TEST(UpdateListParse, EveryFormOfTheNameKeyFillsTheName) {
    for (const auto& key : {plain_name, accented_name, once_misread_name, twice_misread_name,
                            std::string(R"(nome_atualiza\u00e7\u00e3o)")}) {
        auto list = parse_ok(R"([{"id":1,")" + key + R"(":"Nova","caminho":"p","url":"u"}])");
        ASSERT_EQ(list.size(), 1u) << key;
        EXPECT_EQ(list[0].nome_atualizacao, "Nova") << key;
    }
}

// Key matching is case-sensitive: "ID" and "Caminho" are unknown and skipped, so Caminho's integer
// value raises no type error. Nested values under unknown keys are still read through to the end.
TEST(UpdateListParse, UnknownKeysAreSkippedWhateverTheirValue) {
    auto list = parse_ok(R"([{"title":{"a":[1,{"b":null}]},"name":"x","ID":5,"Caminho":3,"id":1,
                             "caminho":"p","url":"u","extra":[true,false,-1.5e3,"\u00e9"]}])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (UpdateEntry{1, "", std::nullopt, "p", "u"}));
}

// Only plain non-negative decimal integers up to 18446744073709551615 (2^64 - 1) pass; one more
// overflows. Fractions, exponents, "-0", a leading zero, strings, booleans and arrays all fail,
// for both id and size.
TEST(UpdateListParse, IdAndSizeAreUnsigned64BitIntegers) {
    struct Case {
        std::string id;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"0", true},     {"18446744073709551615", true}, {"18446744073709551616", false},
        {"5.0", false},  {"1e3", false},                 {"-1", false},
        {"-0", false},   {"\"5\"", false},               {"null", false},
        {"true", false}, {"[5]", false},                 {"05", false},
    };
    for (const auto& c : cases) {
        auto as_id = parse_update_list(R"([{"id":)" + c.id + R"(,"caminho":"p","url":"u"}])");
        EXPECT_EQ(as_id.ok(), c.ok) << "id " << c.id;
        if (c.id == "null") continue;  // a null size is an absent size
        auto as_size = parse_update_list(R"([{"id":1,"size":)" + c.id + R"(,"caminho":"p","url":"u"}])");
        EXPECT_EQ(as_size.ok(), c.ok) << "size " << c.id;
    }
    // The array form accepts the u64 maximum in both the id and size positions.
    EXPECT_EQ(parse_ok(R"([[18446744073709551615,"",18446744073709551615,"p","u"]])")[0].size,
              18446744073709551615ull);
}

// Every error has the form "<message> at line L column C", with 1-based positions; e.g. in
// [{"url":"u"}] the closing brace is column 12, which is where the missing id is reported. A field
// written under two of its name keys counts as a duplicate, and so does a second size that is
// null.
TEST(UpdateListParse, FaultsFailTheWholeListWithAPositionedText) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"   \n ", "EOF while parsing a value at line 2 column 2"},
        {"<html><body>404</body></html>", "expected value at line 1 column 1"},
        {R"({"updates":[]})", "invalid type: map, expected a sequence at line 1 column 1"},
        {"[1]", "invalid type: integer `1`, expected struct UpdateEntry at line 1 column 2"},
        {R"([{"id":1,"caminho":"p","url":"u"}, null])",
         "invalid type: null, expected struct UpdateEntry at line 1 column 36"},
        {R"(["x"])", "invalid type: string \"x\", expected struct UpdateEntry at line 1 column 2"},
        {R"([[1,"n",null,"p"]])", "invalid length 4, expected struct UpdateEntry with 5 elements at line 1 column 17"},
        {R"([[1,"n",null,"p","u","x"]])",
         "invalid length 6, expected struct UpdateEntry with 5 elements at line 1 column 25"},
        {"[\n{\"caminho\":\"p\"}]", "missing field `id` at line 2 column 15"},
        {R"([{"url":"u"}])", "missing field `id` at line 1 column 12"},
        {R"([{"id":1,"url":"u"}])", "missing field `caminho` at line 1 column 19"},
        {R"([{"id":1,"caminho":"p"}])", "missing field `url` at line 1 column 23"},
        {R"([{"id":1,"id":2,"caminho":"p","url":"u"}])", "duplicate field `id` at line 1 column 10"},
        {R"([{"size":1,"size":null,"id":1,"caminho":"p","url":"u"}])", "duplicate field `size` at line 1 column 12"},
        {R"([{"id":1,"nome_atualizacao":"a","nome_atualiza\u00e7\u00e3o":"b","caminho":"p","url":"u"}])",
         "duplicate field `nome_atualizacao` at line 1 column 33"},
        {R"([{"id":5.0,"caminho":"p","url":"u"}])", "invalid type: floating point `5.0`, expected u64 at line 1 column 8"},
        {R"([{"id":-1,"caminho":"p","url":"u"}])", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {R"([{"id":"5","caminho":"p","url":"u"}])", "invalid type: string \"5\", expected u64 at line 1 column 8"},
        {R"([{"id":1,"caminho":null,"url":"u"}])", "invalid type: null, expected a string at line 1 column 20"},
        {R"([{"id":1,"nome_atualizacao":7,"caminho":"p","url":"u"}])",
         "invalid type: integer `7`, expected a string at line 1 column 29"},
        {R"([{"id":1,"caminho":"p","url":"u"}] x)", "trailing characters at line 1 column 36"},
        {R"([{"id":1,"caminho":"p","url":"u"}][])", "trailing characters at line 1 column 35"},
        {R"([{"id":1,"caminho":"p","url":"u"},])", "trailing comma at line 1 column 35"},
        {R"([{"id":1,"caminho":"p","url":"u",}])", "trailing comma at line 1 column 34"},
        {R"([{"id":1,"caminho":"p","url":"u"})", "EOF while parsing a list at line 1 column 34"},
        {R"([{"id":1,"caminho":"p)", "EOF while parsing a string at line 1 column 22"},
        {R"([{"id":1 "caminho":"p","url":"u"}])", "expected `,` or `}` at line 1 column 10"},
        {R"([{id:1}])", "key must be a string at line 1 column 3"},
        {R"([{"id":1,"caminho":"a\qb","url":"u"}])", "invalid escape at line 1 column 22"},
        {R"([{"id":1,"caminho":"\ud800","url":"u"}])", "lone leading surrogate in hex escape at line 1 column 21"},
        {"[{\"id\":1,\"caminho\":\"a\tb\",\"url\":\"u\"}]",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
        {R"([{"id":1,"caminho":"p","url":"u","x":tru}])", "expected value at line 1 column 38"},
        {R"([{"id":1,"caminho":"p","url":"u","x":[1,]}])", "trailing comma at line 1 column 41"},
        {R"([{"id":1,"caminho":"p","url":"u"} /* c */])", "expected `,` or `]` at line 1 column 35"},
        // Columns count characters, not bytes.
        {"[{\"caminho\":\"\xc3\xa7\xc3\xa3o\",\"url\":\"u\",\"id\":x}]", "expected value at line 1 column 34"},
    };
    for (const auto& c : cases) {
        auto r = parse_update_list(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

// The bad entry comes last, after fifty good ones; no partial list is returned, so callers never
// get part of a list.
TEST(UpdateListParse, OneBadEntryAmongManyFailsTheWholeList) {
    std::string text = "[";
    for (int i = 0; i < 50; ++i) text += R"({"id":1,"caminho":"p","url":"u"},)";
    text += R"({"id":1,"caminho":"p"}])";
    EXPECT_FALSE(parse_update_list(text).ok());
}

// The 100000 nested arrays sit under an unknown key, so skipped values are depth-limited too; the
// parse must end with an error and not overflow the stack.
TEST(UpdateListParse, DeepNestingFailsInsteadOfExhaustingTheStack) {
    std::string deep = R"([{"id":1,"caminho":"p","url":"u","x":)" + std::string(100000, '[') +
                       std::string(100000, ']') + "}]";
    auto r = parse_update_list(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos) << r.error();
}

TEST(UpdateListParse, EscapesAreResolvedInTexts) {
    auto list = parse_ok(R"([{"id":1,"nome_atualizacao":"Atualiza\u00e7\u00e3o \"2\" \ud83d\ude00","caminho":"a\\b\/c","url":"u\n"}])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nome_atualizacao, "Atualiza\xc3\xa7\xc3\xa3o \"2\" \xf0\x9f\x98\x80");
    EXPECT_EQ(list[0].caminho, "a\\b/c");
    EXPECT_EQ(list[0].url, "u\n");
}

}  // namespace
