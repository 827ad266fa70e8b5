// The HTTP scope: the launcher's entries admit the update host over HTTPS and plain HTTP and
// nothing else, however the URL is spelt.

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "scope_url.h"
#include "shell/capabilities.h"

using shell::scope::check_url;

namespace {

struct Case {
    const char* url;
    bool allowed;
};

shell::CallScopes fetch_scopes() {
    auto s = shell::check_call(tl::launcher_capabilities(), "plugin:http|fetch", "main", "main", true);
    if (!s.ok()) ADD_FAILURE() << s.error();
    return s.ok() ? *s : shell::CallScopes{};
}

TEST(UrlScope, LauncherScopeAdmitsOnlyTheUpdateHost) {
    // The build's update base is http://127.0.0.1:8780/updates (config/build_settings.json).
    const Case cases[] = {
        {"http://127.0.0.1:8780/updates/assets.js", true},
        {"https://127.0.0.1:8780/updates/news.php", true},
        {"http://127.0.0.1:8780", true},
        {"http://127.0.0.1:8780/any/other/path?x=1#frag", true},
        {"HTTP://127.0.0.1:8780/updates/x", true},
        {"http://127.0.0.1:8780/updates/../../etc/passwd", true},  // dot segments stay on the host
        {"http://127.0.0.1:8781/updates/x", false},
        {"http://127.0.0.1/updates/x", false},
        {"https://127.0.0.1/updates/x", false},
        {"http://127.0.0.2:8780/updates/x", false},
        {"http://localhost:8780/updates/x", false},
        {"http://127.0.0.1:8780@127.0.0.2:8780/x", false},
        {"http://127.0.0.1:8780.evil.example/x", false},
        {"http://evil.example/?u=http://127.0.0.1:8780/", false},
        {"ftp://127.0.0.1:8780/x", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1:8780/updates", false},
        {"not a url", false},
        {"", false},
    };
    auto scopes = fetch_scopes();
    for (const auto& c : cases) {
        auto r = check_url(scopes, c.url);
        EXPECT_EQ(r.ok(), c.allowed) << c.url;
        if (!r.ok()) {
            EXPECT_NE(r.error().find(c.url), std::string::npos) << "the refusal names the URL: " << r.error();
        }
    }
}

TEST(UrlScope, AllowedUrlIsSentInItsNormalisedForm) {
    auto r = check_url(fetch_scopes(), "http://127.0.0.1:8780/updates/a/../b c.json");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->host, "127.0.0.1");
    EXPECT_EQ(r->port, "8780");
    EXPECT_EQ(r->url, "http://127.0.0.1:8780/updates/b%20c.json");
}

// A redirect's Location may hold any byte; a refusal names the URL with what is not printable
// ASCII percent-encoded, so its text is valid UTF-8 and holds no control character.
TEST(UrlScope, RefusalsNameAUrlFromOutsideEncoded) {
    struct Shown {
        const char* url;
        const char* named;
    };
    const Shown cases[] = {
        {"http://evil.example/\xff/updates/assets.js", "http://evil.example/%FF/updates/assets.js"},
        {"http://ev\xffil.example/", "http://ev%FFil.example/"},
        {"http://127.0.0.1:8781/\x1b]0;x\x07", "http://127.0.0.1:8781/%1B]0;x%07"},
        {"http://evil.example/caf\xc3\xa9 x", "http://evil.example/caf%C3%A9 x"},
    };
    auto scopes = fetch_scopes();
    for (const auto& c : cases) {
        auto r = check_url(scopes, c.url);
        ASSERT_FALSE(r.ok()) << c.named;
        EXPECT_EQ(r.error(), std::string("url not allowed on the configured scope: ") + c.named);
    }
    auto bad = shell::scope::parse_url("http://127.0.0.1:8780/\x01");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().find('\x01'), std::string::npos) << bad.error();
}

TEST(UrlScope, PatternPortsAndHostsFollowTheSchemeDefaults) {
    shell::CallScopes s;
    s.allow = {nlohmann::json{{"url", "https://Updates.Example/*"}}, nlohmann::json{{"url", "http://cdn.example/v/*"}}};
    const Case cases[] = {
        {"https://updates.example/x", true},
        {"https://updates.example:443/x", true},
        {"https://updates.example:8443/x", false},
        {"http://updates.example/x", false},
        {"http://cdn.example/v/file", true},
        {"http://cdn.example/v", false},
        {"http://cdn.example/w/file", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_url(s, c.url).ok(), c.allowed) << c.url;

    s.deny = {nlohmann::json{{"url", "https://updates.example/private/*"}}};
    EXPECT_FALSE(check_url(s, "https://updates.example/private/key").ok());
    EXPECT_TRUE(check_url(s, "https://updates.example/public/key").ok());
}

}  // namespace
