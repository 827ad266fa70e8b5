// The Windows name rules: which single components Windows would write under another name than
// they show, or not as a file at all. Pure, so the same table runs here and under Wine.

#include <gtest/gtest.h>

#include <string>

#include "platform/relative_path.h"

namespace {

TEST(WindowsHostileComponent, Table) {
    struct Case {
        std::string part;
        bool hostile;
    };
    const Case cases[] = {
        // device names, in any case and with any extension
        {"CON", true}, {"con.txt", true}, {"Prn", true}, {"aux.tar.gz", true}, {"NUL", true},
        {"conin$", true}, {"CONOUT$.log", true}, {"Com1 .log", true},
        {"COM0", true}, {"com9", true}, {"LPT0", true}, {"lpt5.dat", true},
        {"COM\u00B9", true}, {"com\u00B2.txt", true}, {"LPT\u00B3", true}, {"lpt\u00B9 .x", true},
        // names that only look like them
        {"CONSOLE.dat", false}, {"com10", false}, {"lpt", false}, {"COM\u2074", false}, {"LPT\u00B0", false},
        {"nul_not.txt", false}, {"xcon", false}, {"COM1x", false}, {"com\u00C2\u00B9", false},
        // trailing dots and spaces, which Windows drops
        {"x.", true}, {"x.dat.", true}, {"x ", true}, {"x. .", true}, {"...", true}, {".. ", true}, {" ", true},
        {". ", true}, {"valdrune.zip ", true},
        // ... but "." and ".." are the folder names themselves, and leading or inner ones stay
        {".", false}, {"..", false}, {"..x", false}, {".hidden", false}, {" lead", false}, {"a b.c", false},
        {"a..b", false},
        // colons: a drive or an alternate data stream
        {"C:", true}, {"x.dat:stream", true}, {"x::$DATA", true},
        // ordinary names
        {"KrellValdrune.exe", false}, {"atualiza\u00E7\u00E3o.dat", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::windows_hostile_component(c.part), c.hostile) << '"' << c.part << '"';
}

TEST(StaysInside, TheComponentRulesHoldForEveryPartWithTheWindowsStyleOnly) {
    for (std::string rel : {"data/COM0/x", "data/LPT\u00B2.dat", "data/x./y", "data/x /y", "data/skin.dat.", "a/b:c"}) {
        EXPECT_FALSE(platform::stays_inside(rel, platform::PathStyle::windows)) << rel;
        EXPECT_TRUE(platform::stays_inside(rel, platform::PathStyle::posix)) << rel;
    }
    for (std::string rel : {"data/..x/y", "data/com10/x", "a/.b/c"})
        EXPECT_TRUE(platform::stays_inside(rel, platform::PathStyle::windows)) << rel;
}

}  // namespace
