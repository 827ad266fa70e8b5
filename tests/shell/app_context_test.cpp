// The compiled-in application context: identity, the window "main", the embedded front end and
// the default icon, which must be the same picture as config/icons/icon.png and icon.ico.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/app_context.h"

namespace {

namespace fs = std::filesystem;
// Every comparison with the files on disk is joined onto this root, so the compiled-in data is
// checked against the tree it was built from.
const fs::path source_dir = TL_SOURCE_DIR;

// A file that cannot be opened yields an empty vector rather than an exception, so a missing
// source file shows up as a failed comparison.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A function-local static is built on the first call and shared by every test here, so the tests
// work in any order.
const shell::Context& context() {
    static const shell::Context ctx = tl::create_app_context();
    return ctx;
}

TEST(AppContext, IdentityAndDevelopmentServer) {
    const auto& id = context().identity;
    EXPECT_EQ(id.product_name, "Tessaly Launcher");
    EXPECT_EQ(id.version, "1.0.1");
    EXPECT_EQ(id.identifier, "com.quillmoor");
    EXPECT_EQ(id.package_name, "tessaly");
    EXPECT_EQ(id.bundle_type, "nsis");
    EXPECT_EQ(context().dev_url, "http://127.0.0.1:1420/");
    EXPECT_TRUE(context().asset_protocol);
}

TEST(AppContext, OneBorderlessTransparentFixedSizeWindow) {
    ASSERT_EQ(context().windows.size(), 1u);
    const auto& w = context().windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tessaly Launcher");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 720);
    EXPECT_TRUE(w.center);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.focus);
}

TEST(AppContext, AssetTableIsTheFrontEndBuild) {
    ASSERT_NE(context().assets, nullptr);
    const auto& assets = *context().assets;
    auto index = assets.get("/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(*index, read_bytes(source_dir / "dist/index.html"));
    // Lookups must be case-sensitive: the upper-case spelling of an existing key has to miss.
    EXPECT_FALSE(assets.get("/INDEX.HTML").has_value());
    // Each key is "/" plus a path under dist; substr(1) drops that slash, because joining an
    // absolute path with operator/ would replace dist instead of extending it.
    for (const auto& key : assets.list()) {
        ASSERT_EQ(key.front(), '/') << key;
        EXPECT_EQ(assets.get(key), read_bytes(source_dir / "dist" / key.substr(1))) << key;
    }
    for (const auto& h : assets.script_hashes()) {
        // rfind with position 0 is a prefix test: only a match at the very start returns 0.
        EXPECT_EQ(h.rfind("'sha256-", 0), 0u) << h;
        // 32 bytes take 11 groups of 4 Base64 characters, 44 in all with one '=' of padding, so 8
        // + 44 + 1 = 53 characters.
        EXPECT_EQ(h.size(), 8u + 44u + 1u) << h;  // 32 bytes in Base64, then the closing quote
    }
}

TEST(AppContext, DefaultIconMatchesThePngAndTheIco) {
    const auto& icon = context().default_icon;
    ASSERT_EQ(icon.width, 156);
    ASSERT_EQ(icon.height, 156);
    // 156 × 156 pixels × 4 bytes (RGBA) = 97344.
    ASSERT_EQ(icon.rgba.size(), 97344u);
    // Starting at index 3 and stepping by 4 visits each alpha byte, so every pixel must be fully
    // opaque.
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << "pixel " << i / 4;

    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file((source_dir / "config/icons/icon.png").c_str(), &error);
    ASSERT_NE(png, nullptr) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(png), 156);
    ASSERT_EQ(gdk_pixbuf_get_height(png), 156);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
    // The pixbuf's rows may be padded to a rowstride wider than 156 × 4 = 624 bytes, so rows are
    // compared one by one, while the icon's rows are packed.
    const guint8* px = gdk_pixbuf_read_pixels(png);
    int stride = gdk_pixbuf_get_rowstride(png);
    for (int y = 0; y < 156; ++y)
        ASSERT_EQ(std::memcmp(px + y * stride, icon.rgba.data() + y * 156 * 4, 156 * 4), 0) << "png row " << y;
    g_object_unref(png);

    // The ICO holds one 156 x 156 32-bit DIB: BGRA rows from the bottom after a 40-byte header.
    auto ico = read_bytes(source_dir / "config/icons/icon.ico");
    // 6 bytes of file header, one 16-byte directory entry and the 40-byte bitmap header come
    // before the 97344 pixel bytes.
    ASSERT_GE(ico.size(), 6u + 16u + 40u + 97344u);
    // The image count is a little-endian 16-bit value at bytes 4–5; width and height are single
    // bytes at 6 and 7.
    EXPECT_EQ(ico[4] | (ico[5] << 8), 1);   // one image
    EXPECT_EQ(ico[6], 156);
    EXPECT_EQ(ico[7], 156);
    EXPECT_EQ(ico[12] | (ico[13] << 8), 32);  // bits per pixel
    const std::uint8_t* dib = ico.data() + 6 + 16 + 40;
    for (int y = 0; y < 156; ++y) {
        for (int x = 0; x < 156; ++x) {
            // DIB rows run bottom-up, so picture row y is file row 155 − y; for y = 0 that is byte
            // offset 155 × 624. Blue and red also trade places between BGRA and RGBA.
            const std::uint8_t* b = dib + ((155 - y) * 156 + x) * 4;
            const std::uint8_t* r = icon.rgba.data() + (y * 156 + x) * 4;
            ASSERT_TRUE(b[0] == r[2] && b[1] == r[1] && b[2] == r[0] && b[3] == r[3]) << "ico pixel " << x << "," << y;
        }
    }
}

}  // namespace
