// What a console line shows of a text from a server or a page: ordinary text as it is, anything
// a terminal would act on written out.

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace {

TEST(ConsoleText, KeepsOrdinaryTextAndWritesOutWhatATerminalWouldActOn) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "Applying update 3 -> /jogo/data/mapa.pak", "Applying update 3 -> /jogo/data/mapa.pak"},
        {"Portuguese", "❌ Erro no download: HTTP 404 Não Encontrado — extração", "❌ Erro no download: HTTP 404 Não Encontrado — extração"},
        {"emoji of four bytes", "🚀 Iniciando 🗑️", "🚀 Iniciando 🗑️"},
        {"a tab", "a\tb", "a\tb"},
        {"a Windows path", "C:\\KrellVD\\element", "C:\\KrellVD\\element"},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"U+00A0, just past C1", "\xC2\xA0", "\xC2\xA0"},
        {"an escape sequence", "data/\x1b]0;owned\x07x.pak", "data/\\x1b]0;owned\\x07x.pak"},
        {"a colour", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a forged line", "ok\n✅ Extração concluída\r", "ok\\x0a✅ Extração concluída\\x0d"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI as UTF-8", "\xC2\x9B" "31m", "\\u009b31m"},
        {"first and last C1", "\xC2\x80\xC2\x9F", "\\u0080\\u009f"},
        {"a lone C1 byte", "\x9B" "31m", "\\x9b31m"},
        {"an overlong ESC", "\xC0\x9B", "\\xc0\\x9b"},
        {"an overlong C1", "\xE0\x82\x9B", "\\xe0\\x82\\x9b"},
        {"a cut sequence", "ab\xE2\x82", "ab\\xe2\\x82"},
        {"a cut sequence before text", "\xF0\x9F\x9A" "x", "\\xf0\\x9f\\x9ax"},
        {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"bytes never in UTF-8", "\xFF\xFE", "\\xff\\xfe"},
        {"empty", "", ""},
    };
    // Each row is checked on its own and named by its label, so one failure does not hide the
    // others and the report says which case broke.
    for (const auto& c : cases) EXPECT_EQ(platform::console_text(c.in), c.out) << c.what;
}

}  // namespace
