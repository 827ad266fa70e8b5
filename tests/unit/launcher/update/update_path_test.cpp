// Where an update file may go: the path rules that keep every file inside the game's folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/update/update_path.h"
#include "platform/relative_path.h"

using platform::PathStyle;
using tl::update_relative_path;

namespace {

struct Case {
    std::string caminho;
    std::string result;  // the relative path, or the error text
};

// Runs every row through update_relative_path under the given style and compares the normalised
// path on success, or the error text on failure, with the row's expected string. The input is
// printed in quotes so that leading or trailing whitespace shows in a failure.
void check(const std::vector<Case>& cases, PathStyle style) {
    for (const auto& c : cases) {
        auto r = update_relative_path(c.caminho, style);
        EXPECT_EQ(r.ok() ? *r : r.error(), c.result) << '"' << c.caminho << '"';
    }
}

// The same table runs under both styles, so a backslash counts as a separator on posix too. The
// rows cover trimming of ASCII and non-ASCII spaces and the folding of leading or repeated
// separators. "." parts and names that merely contain ".." are kept as written, while ".." parts
// and drive prefixes are refused. An embedded NUL is refused even where the text after it would
// otherwise normalise.
TEST(UpdatePath, NormalisedOrRefusedOnEveryPlatform) {
    const std::vector<Case> cases = {
        {" \\data\\ui\\skin.dat ", "data/ui/skin.dat"},
        {"///patch.txt", "patch.txt"},
        {"\t\n data/x.dat \r\n", "data/x.dat"},
        {"\xc2\xa0\xe3\x80\x80" "data/x\xe2\x80\x83", "data/x"},  // NBSP, ideographic and em spaces
        {"data/..x", "data/..x"},
        {"./data/./x", "./data/./x"},
        {"d\xc3\xa3o/a\xc3\xa7\xc3\xa3o.dat", "d\xc3\xa3o/a\xc3\xa7\xc3\xa3o.dat"},
        {"/", "caminho vazio"},
        {"   ", "caminho vazio"},
        {"", "caminho vazio"},
        {" \\\\/ ", "caminho vazio"},
        {"data/../x", "caminho inválido"},
        {"data/x.dll.tessaly-0123456789abcdef.tmp", "caminho inválido"},  // the launcher's temporary form
        {"x.tessaly-0123456789abcdef.tmp/x.dll", "x.tessaly-0123456789abcdef.tmp/x.dll"},
        {"data/x.dll.0123456789abcdef.tmp", "data/x.dll.0123456789abcdef.tmp"},
        {"..\\x", "caminho inválido"},
        {"..", "caminho inválido"},
        {"data/..", "caminho inválido"},
        {"/../etc/passwd", "caminho inválido"},
        {"C:/Windows/x.dll", "caminho inválido"},
        {"C:x.dll", "caminho inválido"},
        {"c:", "caminho inválido"},
        {std::string("data/x\0/../../y", 15), "caminho inválido"},
    };
    // Every row must give the same result under posix as under windows.
    check(cases, PathStyle::posix);
    check(cases, PathStyle::windows);
}

// Windows-only refusals cover these cases: a colon anywhere in a part (streams, drive letters, the
// device prefix), parts made of dots or ending in a dot or space, and reserved device names with
// or without an extension or trailing space. CONSOLE and com10 only start with a device name and
// pass. com0 and a superscript digit after LPT are refused.
TEST(UpdatePath, WindowsAlsoRefusesStreamsDevicesAndTrailingDots) {
    const std::vector<Case> cases = {
        {"\\\\?\\C:\\x", "caminho inválido"},  // becomes "?/C:/x": a part with a colon
        {"data/x.dat:stream", "caminho inválido"},
        {"data/C:x", "caminho inválido"},
        {"data/.. /x", "caminho inválido"},
        {"data/.../x", "caminho inválido"},
        {"data/ . /x", "caminho inválido"},
        {"data/CON", "caminho inválido"},
        {"data/nul.txt", "caminho inválido"},
        {"Com1 .log", "caminho inválido"},
        {"lpt9", "caminho inválido"},
        {"data/CONSOLE.dat", "data/CONSOLE.dat"},
        {"data/com10", "data/com10"},
        {"data/com0", "caminho inválido"},
        {"data/LPT\u00B2.dat", "caminho inválido"},
        {"data/x..", "caminho inválido"},  // written as "data/x"
        {"data/skin.dat /x", "caminho inválido"},
        {"data/.hidden", "data/.hidden"},
    };
    check(cases, PathStyle::windows);
    // Elsewhere these are ordinary names inside the folder.
    for (const auto& c : cases) EXPECT_TRUE(update_relative_path(c.caminho, PathStyle::posix).ok()) << c.caminho;
}

}  // namespace
