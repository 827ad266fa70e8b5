// The loopback fixture server that the download, update and end-to-end tests rely on: each
// misbehaviour must really happen on the wire, or those tests prove nothing.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace {

struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Whether the client gives up, asked with the body bytes received so far.
using GiveUp = std::function<bool(curl_off_t received)>;

int ask_give_up(void* give_up, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    return (*static_cast<const GiveUp*>(give_up))(received) ? 1 : 0;
}

// Plain libcurl with decoding and redirects on, as a client of the fixtures would see them. Its
// time limit is far beyond what a busy machine takes, so only a body that never ends meets it; a
// test that wants the client to give up at a stall says when by `give_up`.
Fetched fetch(const std::string& url, const GiveUp& give_up = {}, long timeout_ms = 60000) {
    Fetched f;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &f.headers);
    if (give_up) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ask_give_up);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &give_up);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    f.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
    curl_easy_cleanup(c);
    return f;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class FixtureServerTest : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "pkg.bin", std::ios::binary) << content;
    }
    tltest::TempDir dir;
    std::string content = pattern(300000);
};

struct WireCase {
    std::string query;
    CURLcode code;
    long status;
    bool whole_body;          // the body equals the file
    std::string header_part;  // a fragment the response head must hold
};

TEST_F(FixtureServerTest, EachBehaviourHappensOnTheWire) {
    tltest::FixtureServer server(dir.path());
    const WireCase cases[] = {
        {"", CURLE_OK, 200, true, "Content-Length: 300000"},
        {"?nolength=1", CURLE_OK, 200, true, "Transfer-Encoding: chunked"},
        {"?encoding=gzip", CURLE_OK, 200, true, "Content-Encoding: gzip"},
        {"?encoding=deflate", CURLE_OK, 200, true, "Content-Encoding: deflate"},
        {"?encoding=br", CURLE_OK, 200, true, "Content-Encoding: br"},
        {"?status=503", CURLE_OK, 503, true, "503"},
        {"?redirect=3", CURLE_OK, 200, true, "302"},
        {"?redirect=loop", CURLE_TOO_MANY_REDIRECTS, 302, false, "Location:"},
        {"?cut_after=1000", CURLE_PARTIAL_FILE, 200, false, "Content-Length: 300000"},
        {"?nolength=1&cut_after=1000", CURLE_PARTIAL_FILE, 200, false, "chunked"},
        {"?short=10", CURLE_PARTIAL_FILE, 200, false, "Content-Length: 300000"},
        {"?extra=10", CURLE_OK, 200, true, "Content-Length: 300000"},
        {"?length2=300000", CURLE_OK, 200, true, "Content-Length: 300000\r\nContent-Length: 300000\r\n"},
        {"?length=300000%2C300000", CURLE_OK, 200, true, "Content-Length: 300000,300000\r\n"},
        {"?ctype=text/plain", CURLE_OK, 200, true, "Content-Type: text/plain"},
        {"?rate=2000000", CURLE_OK, 200, true, ""},
        {"?stall_after=5000&stall_ms=100", CURLE_OK, 200, true, ""},
    };
    for (const auto& c : cases) {
        auto f = fetch(server.url("/pkg.bin" + c.query));
        EXPECT_EQ(f.code, c.code) << c.query << ": " << curl_easy_strerror(f.code);
        EXPECT_EQ(f.status, c.status) << c.query;
        if (c.whole_body) {
            EXPECT_TRUE(f.body == content) << c.query << " got " << f.body.size() << " bytes";
        }
        EXPECT_NE(f.headers.find(c.header_part), std::string::npos) << c.query << "\n" << f.headers;
    }
    auto cut = fetch(server.url("/pkg.bin?cut_after=1000"));
    EXPECT_EQ(cut.body, content.substr(0, 1000));
}

TEST_F(FixtureServerTest, MissingAndOutsideFilesAre404AndGeneratedBodiesNeedNoFile) {
    tltest::FixtureServer server(dir.path());
    EXPECT_EQ(fetch(server.url("/absent.bin")).status, 404);
    EXPECT_EQ(fetch(server.url("/%2e%2e/%2e%2e/etc/passwd")).status, 404);
    auto gen = fetch(server.url("/__bytes/123457"));
    EXPECT_EQ(gen.code, CURLE_OK);
    EXPECT_EQ(gen.body.size(), 123457u);
}

// The client gives up once the server has held the body at the stall for a while, and not
// before the bytes sent up to it have arrived, however slow the machine.
TEST_F(FixtureServerTest, StallHoldsTheBodyUntilTheClientGivesUp) {
    tltest::FixtureServer server(dir.path());
    std::atomic<bool> give_up{false};
    auto stalled = std::async(std::launch::async, [&] {
        return fetch(server.url("/pkg.bin?stall_after=2000"),
                     [&](curl_off_t received) { return give_up.load() && received >= 2000; });
    });
    ASSERT_TRUE(server.wait_until_sent(2000));
    // Time enough for more bytes, or the body's end, were the stall not holding it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto log = server.requests();
    EXPECT_EQ(log[0]["bytes_sent"], 2000);
    EXPECT_EQ(log[0]["finished"], false);
    give_up = true;
    auto f = stalled.get();
    EXPECT_EQ(f.code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(f.body.size(), 2000u);
}

// A gate lets a body on only as far as the test moves it, and a later request that names an
// open gate is not held.
TEST_F(FixtureServerTest, AGateHoldsTheBodyWhereItStandsUntilItIsMoved) {
    tltest::FixtureServer server(dir.path());
    auto held = std::async(std::launch::async, [&] { return fetch(server.url("/pkg.bin?gate=g&gate_at=1000&rate=2000000")); });
    ASSERT_TRUE(server.wait_until_sent(1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests()[0]["bytes_sent"], 1000);
    server.move_gate("g", 5000);
    ASSERT_TRUE(server.wait_until_sent(5000));
    server.open_gate("g");
    auto f = held.get();
    EXPECT_EQ(f.code, CURLE_OK);
    EXPECT_TRUE(f.body == content);
    auto again = fetch(server.url("/pkg.bin?gate=g&nolength=1"));
    EXPECT_EQ(again.code, CURLE_OK);
    EXPECT_TRUE(again.body == content);
}

TEST_F(FixtureServerTest, LogsMethodPathHeadersAndBytesSent) {
    tltest::FixtureServer server(dir.path());
    (void)fetch(server.url("/pkg.bin?x=1"));
    // The client has the last bytes a moment before the server's thread notes them and the end.
    ASSERT_TRUE(server.wait_for_log([](const nlohmann::json& log) { return !log.empty() && log[0]["finished"] == true; }));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], "/pkg.bin?x=1");
    EXPECT_EQ(log[0]["bytes_sent"], 300000);
    EXPECT_EQ(log[0]["finished"], true);
    bool saw_host = false;
    for (auto& h : log[0]["headers"]) saw_host = saw_host || h[0] == "Host";
    EXPECT_TRUE(saw_host);
    server.reset_log();
    EXPECT_TRUE(server.requests().empty());
}

// The object's end is the server's end, even with a request hanging in it: that connection is
// closed and nothing answers from it any more. (Its port may pass at once to a server that
// another test starts, so what is checked is that no answer comes from this one.)
TEST_F(FixtureServerTest, EndsWithItsObjectEvenWithARequestHanging) {
    std::ofstream(dir / "only_this_server.txt") << "only this server";
    std::string url, own;
    std::future<Fetched> hanging;
    {
        tltest::FixtureServer server(dir.path());
        url = server.url("/pkg.bin");
        own = server.url("/only_this_server.txt");
        ASSERT_EQ(fetch(own).body, "only this server");
        server.reset_log();
        hanging = std::async(std::launch::async, [stalled = url + "?stall_after=1000"] { return fetch(stalled); });
        ASSERT_TRUE(server.wait_until_sent(1000));
    }
    EXPECT_EQ(hanging.get().code, CURLE_PARTIAL_FILE) << "cut by the server's end, not by the client's time limit";
    // A short limit: whatever has taken the port since may never answer, which passes too.
    auto after = fetch(own, {}, 5000);
    EXPECT_FALSE(after.code == CURLE_OK && after.body == "only this server") << "the server still answers";
}

}  // namespace
