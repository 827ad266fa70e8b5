// The asset table that tools/embed_assets generates, built from tests/fixtures/embed: every
// file comes back byte for byte under "/" + its path, and nothing else is found.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/context.h"

namespace tltest {
const shell::AssetTable& fixture_assets();
}

namespace {

namespace fs = std::filesystem;
const fs::path fixture_dir = fs::path(TL_SOURCE_DIR) / "tests/fixtures/embed";

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileOfTheFolderComesBackWhole) {
    std::vector<std::string> keys;
    for (auto& e : fs::recursive_directory_iterator(fixture_dir)) {
        if (!e.is_regular_file()) continue;
        std::string key = "/" + e.path().lexically_relative(fixture_dir).generic_string();
        keys.push_back(key);
        auto got = tltest::fixture_assets().get(key);
        ASSERT_TRUE(got.has_value()) << key;
        EXPECT_EQ(*got, read_bytes(e.path())) << key;
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(tltest::fixture_assets().list(), keys);
    EXPECT_EQ(keys.size(), 6u);  // a file lost or added by the fixture shows here
}

TEST(EmbeddedAssets, OnlyExactKeysAreFound) {
    for (const char* path : {"/INDEX.HTML", "/Index.html", "index.html", "//index.html", "/index.html/",
                             "/index.htm", "/index.html ", "/", "", "/assets", "/assets/", "/assets/sub dir",
                             "/assets/sub%20dir/lazy m%C3%B6dule.js", "/assets/../index.html", "/zzz"}) {
        EXPECT_FALSE(tltest::fixture_assets().get(path).has_value()) << '"' << path << '"';
    }
    std::string with_nul("/index.html\0", 12);
    EXPECT_FALSE(tltest::fixture_assets().get(with_nul).has_value());
}

TEST(EmbeddedAssets, ScriptHashSourcesCoverTheScriptsInKeyOrder) {
    // Digests computed with `openssl dgst -sha256 -binary | base64` from the fixture files.
    std::vector<std::string> expected = {
        "'sha256-xJpwgLTqQfrAvzS3LB2eFGENmtZJC2NCY2aEC9Ma3B8='",  // /assets/main-Ab12.js
        "'sha256-tA3t3mCCi/YdH62/w7t+ouBCHpUR0i8bX7RK5boH27M='",  // /assets/sub dir/lazy mödule.js
    };
    EXPECT_EQ(tltest::fixture_assets().script_hashes(), expected);
}

}  // namespace
