// Where a path lies below a folder, as text: the rest after the folder, or nothing outside it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.h"

namespace {

TEST(TextBelow, GivesTheRestBelowTheFolderAndNothingOutsideIt) {
    using platform::PathStyle;
    struct Case {
        const char* path;
        const char* root;
        PathStyle style;
        std::optional<std::string> below;
    };
    const Case cases[] = {
        {"/games/KrellVD/element", "/games/KrellVD", PathStyle::posix, "element"},
        {"/games/KrellVD/element/data", "/games/KrellVD/", PathStyle::posix, "element/data"},
        {"/games/KrellVD", "/games/KrellVD", PathStyle::posix, ""},
        {"/games/KrellVD//element", "/games/KrellVD", PathStyle::posix, "element"},
        // A sibling whose name starts with the folder's is not inside it.
        {"/games/KrellVD2/element", "/games/KrellVD", PathStyle::posix, std::nullopt},
        {"/games", "/games/KrellVD", PathStyle::posix, std::nullopt},
        {"/games/KrellVD/element", "", PathStyle::posix, std::nullopt},
        {"C:\\KrellVD\\element", "C:\\KrellVD", PathStyle::windows, "element"},
        {"C:\\KrellVD\\element", "C:\\KrellVD", PathStyle::posix, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " below " + c.root);
        EXPECT_EQ(platform::text_below(c.path, c.root, c.style), c.below);
    }
}

}  // namespace
