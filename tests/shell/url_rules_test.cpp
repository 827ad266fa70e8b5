// The text rules behind the shell's URLs and events: page origins, asset keys, local-file paths
// and their scope, byte ranges, content types, event names and listener delivery, base folders.

#include <gtest/gtest.h>

#include "asset_path.h"
#include "base_dirs.h"
#include "byte_range.h"
#include "content_types.h"
#include "event_hub.h"
#include "launcher/process/state_paths.h"
#include "page_origin.h"
#include "support/scoped_env.h"

namespace {

// With no development address, only the shell's scheme on host localhost with no port counts, and
// scheme and host are compared without case. A development address adds exactly its scheme, host
// and port, so port 1421, https or no port all fail. blob:, about: and data: are never local, even
// when they wrap our origin.
TEST(PageOrigin, OnlyTheShellsSchemeAndTheDevServerInADevRunAreLocal) {
    auto shipped = shell::local_origins(std::nullopt);
    auto dev = shell::local_origins("http://localhost:1420/");
    struct Case {
        const char* uri;
        bool shipped_local;
        bool dev_local;
    };
    const Case cases[] = {
        {"tessaly://localhost/index.html", true, true},
        {"tessaly://localhost/#/game", true, true},
        {"TESSALY://LocalHost/index.html", true, true},
        {"tessaly://localhost.example.com/index.html", false, false},
        {"tessaly://evil/index.html", false, false},
        {"tessaly://localhost:8080/index.html", false, false},
        {"http://localhost:1420/", false, true},
        {"http://localhost:1420/#/settings", false, true},
        {"http://localhost:1421/", false, false},
        {"https://localhost:1420/", false, false},
        {"http://localhost/", false, false},
        {"asset://localhost/%2Ftmp%2Fa.html", false, false},
        {"about:blank", false, false},
        {"about:srcdoc", false, false},
        {"blob:tessaly://localhost/0f1e", false, false},
        {"data:text/html,<p>", false, false},
        {"", false, false},
        {"not a uri", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::is_local_page(c.uri, shipped), c.shipped_local) << c.uri;
        EXPECT_EQ(shell::is_local_page(c.uri, dev), c.dev_local) << c.uri;
    }
}

// WebKit's user-script allow list matches scheme and host only: a pattern that names a port
// matches nothing, and a development run's page would have no bridge. The port stays in the
// origin check above and in which documents count as the development server's.
TEST(PageOrigin, ScriptPatternsNameNoPortAndTheDevServerIsKnownByItsPort) {
    EXPECT_EQ(shell::script_pattern("tessaly://localhost"), "tessaly://localhost/*");
    EXPECT_EQ(shell::script_pattern("http://localhost:1420"), "http://localhost/*");
    EXPECT_EQ(shell::script_pattern("HTTP://LocalHost:1420"), "http://localhost/*");

    // is_dev_page needs the development address's exact port. With the shipped origin set nothing
    // counts as a development page, not even the matching address.
    auto dev = shell::local_origins("http://localhost:1420/");
    for (const auto& [uri, is_dev] : {std::pair{"http://localhost:1420/#/game", true}, std::pair{"http://localhost:1421/", false},
                                      std::pair{"http://localhost/", false}, std::pair{"tessaly://localhost/", false}}) {
        EXPECT_EQ(shell::is_dev_page(uri, dev), is_dev) << uri;
        EXPECT_FALSE(shell::is_dev_page(uri, shell::local_origins(std::nullopt))) << uri;
    }
}

// Hierarchical addresses shrink to scheme, lowercased host and port, dropping path, query and
// fragment such as token=abc. file: and the schemes without a host shrink to scheme and colon.
// Anything without a scheme is named a malformed address.
TEST(PageOrigin, RefusalsNameOnlyAnOriginOrAScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/evil.html?token=abc", "http://127.0.0.1:8080"},
        {"https://Example.com/a/b#x", "https://example.com"},
        {"asset://localhost/%2Fetc%2Fpasswd", "asset://localhost"},
        {"file:///home/p/.ssh/id_rsa", "file:"},
        {"data:text/html,<script>x</script>", "data:"},
        {"blob:tessaly://localhost/0f1e", "blob:"},
        {"about:srcdoc", "about:"},
        {"javascript:alert(1)", "javascript:"},
        {"", "a malformed address"},
        {"no scheme", "a malformed address"},
    };
    for (const auto& [uri, named] : cases) EXPECT_EQ(shell::refused_target(uri), named) << uri;
}

// An Origin header, when present, decides alone. Without one, the Referer is judged as a page
// address, and a request with neither counts as from the page. "null", an empty origin and
// look-alike hosts fail.
TEST(PageOrigin, RequestsNamingAnotherOriginAreRefused) {
    auto shipped = shell::local_origins(std::nullopt);
    using O = std::optional<std::string_view>;
    struct Case {
        O origin;
        O referer;
        bool from_page;
    };
    const Case cases[] = {
        {"tessaly://localhost", std::nullopt, true},
        {"TESSALY://LOCALHOST", std::nullopt, true},
        {std::nullopt, "tessaly://localhost/index.html#/game", true},
        {std::nullopt, std::nullopt, true},  // the page's own media and image loads send neither
        {"http://127.0.0.1:8080", std::nullopt, false},
        {"null", std::nullopt, false},  // an opaque origin: a sandboxed frame
        {"", std::nullopt, false},
        {"tessaly://localhost.evil", std::nullopt, false},
        {"http://localhost:1420", std::nullopt, false},  // the development server, in a shipped run
        {std::nullopt, "http://127.0.0.1:8080/page.html", false},
        {std::nullopt, "garbage", false},
        // The Origin decides when there is one; a page of ours cannot vouch for a foreign request.
        {"http://127.0.0.1:8080", "tessaly://localhost/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::request_from_page(c.origin, c.referer, shipped), c.from_page)
            << c.origin.value_or("(none)") << " / " << c.referer.value_or("(none)");
    // The development server's origin is refused in a shipped run but accepted once the
    // development address is in the origin set.
    EXPECT_TRUE(shell::request_from_page("http://localhost:1420", std::nullopt,
                                         shell::local_origins("http://localhost:1420/")));
}

// Keys are the percent-decoded path with case kept. An empty path or / maps to /index.html, and a
// decoded NUL yields no key.
TEST(AssetPath, KeysAreDecodedPathsAndTheRootIsTheEntryDocument) {
    EXPECT_EQ(shell::asset_key("/"), "/index.html");
    EXPECT_EQ(shell::asset_key(""), "/index.html");
    EXPECT_EQ(shell::asset_key("/assets/index-Ab.js"), "/assets/index-Ab.js");
    EXPECT_EQ(shell::asset_key("/assets/a%20b.css"), "/assets/a b.css");
    EXPECT_EQ(shell::asset_key("/INDEX.HTML"), "/INDEX.HTML");  // the table decides, case and all
    EXPECT_FALSE(shell::asset_key("/a%00b").has_value());
}

// The absolute file path is percent-encoded after the URL's leading slash. After decoding,
// /%2Ftmp%2F..%2Fetc%2Fx comes out as /etc/x, so .. is resolved, not refused. A decoded NUL, a bad
// escape, or an empty or relative path gives no path.
TEST(AssetPath, LocalFileUrlsNameAbsolutePaths) {
    struct Case {
        const char* url_path;
        const char* file;  // nullptr: refused
    };
    const Case cases[] = {
        {"/%2Fhome%2Fp%2Fvideos%2Fintro.mp4", "/home/p/videos/intro.mp4"},
        {"/%2Ftmp%2Fa%20b%C3%A7.mp3", "/tmp/a b\xc3\xa7.mp3"},
        {"/tmp/plain.mp4", "/tmp/plain.mp4"},
        {"/%2Ftmp%2F..%2Fetc%2Fx", "/etc/x"},
        {"/%2Ftmp%2Fa%00.mp4", nullptr},
        {"/%zz", nullptr},
        {"", nullptr},
        {"relative/a.mp4", nullptr},
    };
    for (const auto& c : cases) {
        auto got = shell::local_file_path(c.url_path);
        if (!c.file) {
            EXPECT_FALSE(got.has_value()) << c.url_path;
        } else {
            ASSERT_TRUE(got.has_value()) << c.url_path;
            EXPECT_EQ(got->string(), c.file) << c.url_path;
        }
    }
}

// parse_range takes the header and the file size, and returns the whole file, an inclusive first
// and last byte, or Unsatisfiable. For size 1000, 990-5000 clamps to 990..999, the suffix -10
// gives 990..999, and -5000 clamps to 0..999. A start at or past 1000, or a suffix of 0, cannot be
// served.
TEST(ByteRange, HeadersAgainstAFileOfThousandBytes) {
    using shell::ByteRange;
    struct Case {
        std::optional<std::string_view> header;
        std::variant<shell::WholeFile, ByteRange, shell::Unsatisfiable> want;
    };
    // A reversed range, another unit, a sign, an exponent or an oversized number makes the header
    // ignored. Several ranges also serve the whole file unless none can be served. In 5000-,,1000-
    // the empty member is skipped.
    const Case cases[] = {
        {std::nullopt, shell::WholeFile{}},
        {"bytes=0-", ByteRange{0, 999}},
        {"bytes=0-0", ByteRange{0, 0}},
        {"bytes=100-199", ByteRange{100, 199}},
        {"bytes=990-5000", ByteRange{990, 999}},
        {"bytes=-10", ByteRange{990, 999}},
        {"bytes=-5000", ByteRange{0, 999}},
        {" bytes= 5 - 9 ", ByteRange{5, 9}},
        {"bytes=1000-", shell::Unsatisfiable{}},
        {"bytes=5000-6000", shell::Unsatisfiable{}},
        {"bytes=-0", shell::Unsatisfiable{}},
        {"bytes=9-5", shell::WholeFile{}},
        // Several ranges: the whole file, or 416 when none can be served; a malformed one
        // among them makes the header ignored.
        {"bytes=0-1,5-9", shell::WholeFile{}},
        {"bytes=0-1,0-1,0-999", shell::WholeFile{}},
        {"bytes=5000-,-0", shell::Unsatisfiable{}},
        {"bytes=5000-, 0-1", shell::WholeFile{}},
        {"bytes=5000-,9-5", shell::WholeFile{}},
        {"bytes=5000-,,1000-", shell::Unsatisfiable{}},
        {"bytes=,", shell::WholeFile{}},
        {"bytes=0-1,x", shell::WholeFile{}},
        {"bytes=-", shell::WholeFile{}},
        {"bytes=+1-5", shell::WholeFile{}},
        {"bytes=1e2-", shell::WholeFile{}},
        {"bytes=99999999999999999999999-", shell::WholeFile{}},
        {"items=0-5", shell::WholeFile{}},
        {"", shell::WholeFile{}},
    };
    for (const auto& c : cases) {
        auto got = shell::parse_range(c.header, 1000);
        std::string what(c.header.value_or("(none)"));
        // Comparing the alternative first stops on a mismatch, so std::get on the wanted value
        // runs only when both hold a ByteRange.
        ASSERT_EQ(got.index(), c.want.index()) << what;
        if (auto* r = std::get_if<ByteRange>(&got)) {
            EXPECT_EQ(r->first, std::get<ByteRange>(c.want).first) << what;
            EXPECT_EQ(r->last, std::get<ByteRange>(c.want).last) << what;
        }
    }
    // With an empty file no range can be served, so even bytes=0- and a one-byte suffix are
    // unsatisfiable.
    EXPECT_TRUE(std::holds_alternative<shell::Unsatisfiable>(shell::parse_range("bytes=0-", 0)));
    EXPECT_TRUE(std::holds_alternative<shell::Unsatisfiable>(shell::parse_range("bytes=-1", 0)));
}

// The type follows the extension after the last dot of the final path component, compared without
// case. No extension, a trailing dot, or a dot only in a folder name gives
// application/octet-stream.
TEST(ContentTypes, WhatTheBrowserNeedsForScriptsAndMedia) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},          {"/assets/index-CwU.js", "text/javascript"},
        {"/assets/x.CSS", "text/css"},         {"/favicon.svg", "image/svg+xml"},
        {"/home/p/intro.MP4", "video/mp4"},    {"/home/p/theme.mp3", "audio/mpeg"},
        {"C:\\media\\bg.webm", "video/webm"},  {"/manifest.json", "application/json"},
        {"/noext", "application/octet-stream"}, {"/dir.js/file", "application/octet-stream"},
        {"/trailing.", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(EventHub, ListenersReceiveOnlyTheirEvent) {
    shell::EventHub hub;
    // An event without listeners yields no script, so nothing is sent to the page.
    EXPECT_FALSE(hub.delivery_script("progress", "{}").has_value());
    ASSERT_TRUE(hub.listen("progress", 1));
    ASSERT_TRUE(hub.listen("progress", 2));
    ASSERT_TRUE(hub.listen("progress", 2));  // once only
    ASSERT_TRUE(hub.listen("launcher://progress", 3));
    // The payload is placed into the script as given, between the quoted event name and the
    // listener ids.
    EXPECT_EQ(hub.delivery_script("progress", R"({"id":"dl"})"),
              R"(window.__TESSALY_IPC__ && window.__TESSALY_IPC__.__deliver("progress", {"id":"dl"}, [1,2]);)");
    hub.unlisten("progress", 1);
    hub.unlisten("progress", 99);
    hub.unlisten("nothing", 1);
    EXPECT_NE(hub.delivery_script("progress", "1")->find("[2]"), std::string::npos);
    hub.unlisten("progress", 2);
    // Once the last listener is removed, the event yields no script again, and clear drops every
    // remaining event.
    EXPECT_FALSE(hub.delivery_script("progress", "1").has_value());
    hub.clear();
    EXPECT_FALSE(hub.delivery_script("launcher://progress", "1").has_value());

    // Names go between quotes in the script. A name with a space, quote, semicolon, newline or
    // non-ASCII letter is refused, and so is an empty one.
    for (const char* bad : {"", "a b", "x\"y", "a;alert(1)", "pro\ngress", "é"})
        EXPECT_FALSE(hub.listen(bad, 1)) << bad;
}

// The data folder is the second value, the roaming folder, joined with the identifier, while home
// passes through unchanged.
TEST(BaseDirs, AppDataIsTheIdentifierInTheUsersDataFolder) {
    shell::SystemDirs sys{"/home/p", "/roam", "/home/p/Downloads", "/tmp"};
    auto d = shell::base_dirs(sys, "com.quillmoor");
    EXPECT_EQ(d.app_data, "/roam/com.quillmoor");
    EXPECT_EQ(d.home, "/home/p");
}

// The page's data and the back end's state files sit side by side in one data folder, whichever
// rule picks it.
TEST(BaseDirs, ShellAndStateFilesShareTheDataFolder) {
    tltest::ScopedEnv appdata{"APPDATA", std::nullopt};
    tltest::ScopedEnv xdg{"XDG_DATA_HOME", "/xdg/data"};
    tltest::ScopedEnv home{"HOME", "/home/p"};
    // The lambda reruns both lookups after each variable change, so the state folder,
    // tessalylauncher, always sits inside the current roaming folder.
    auto same_parent = [] {
        auto state_folder = tl::state_file_path("x").parent_path();
        EXPECT_EQ(state_folder.filename(), "tessalylauncher");
        EXPECT_EQ(state_folder.parent_path(), std::filesystem::path(shell::system_dirs().roaming));
        return state_folder.parent_path().string();
    };
    EXPECT_EQ(same_parent(), "/xdg/data");
    xdg.set(std::nullopt);
    // With XDG_DATA_HOME unset and no APPDATA, the folder falls back to .local/share under HOME.
    EXPECT_EQ(same_parent(), "/home/p/.local/share");
    appdata.set("/roam");
    // Once APPDATA is set it is used directly, ahead of HOME.
    EXPECT_EQ(same_parent(), "/roam");
}

}  // namespace
