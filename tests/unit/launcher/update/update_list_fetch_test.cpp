// Fetching the update list from a loopback server: what the client sends, which responses it
// reads, how it picks the character set, and the bounds that keep a bad server from holding a
// command.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "launcher/update/update_list.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

using tl::fetch_update_list;
using tl::UpdateEntry;

namespace {

const std::string list_text =
    R"([{"id":4,"nome_atualiza\u00e7\u00e3o":"Quatro","size":10,"caminho":"a.dat","url":"http://h/a"},)"
    R"([5,"Cinco",null,"b.dat","http://h/b"]])";
const std::vector<UpdateEntry> list_entries = {{4, "Quatro", 10, "a.dat", "http://h/a"},
                                               {5, "Cinco", std::nullopt, "b.dat", "http://h/b"}};

// Name "Atualização" in Windows-1252 bytes.
const std::string latin_text = "[{\"id\":1,\"nome_atualizacao\":\"Atualiza\xe7\xe3o\",\"caminho\":\"p\",\"url\":\"u\"}]";

// SetUp writes each response body into the temp dir before any test runs, and the fixture server
// serves files from that dir; query parameters on a URL pick the status, coding, redirects and
// content type of the reply.
class UpdateListFetch : public testing::Test {
protected:
    void SetUp() override {
        write("list.json", list_text);
        write("latin.json", latin_text);
        write("bom.json", "\xef\xbb\xbf" + list_text);
        write("error.html", "<html><body><h1>404 Not Found</h1></body></html>");
        write("empty.json", "");
    }
    // Binary mode writes the bytes as given, so the Windows-1252 and byte-order-mark bodies are
    // not altered by text-mode translation.
    void write(const std::string& name, const std::string& data) {
        std::ofstream(dir / name, std::ios::binary) << data;
    }
    // Percent-encodes only space, ';', '=' and '/', so a content type fits in one query parameter;
    // e.g. "application/json; charset=x" becomes "ctype=application%2Fjson%3B%20charset%3Dx". Any
    // other character passes through unchanged.
    static std::string ctype(const std::string& value) {
        std::string out;
        for (char c : value) {
            if (c == ' ') out += "%20";
            else if (c == ';') out += "%3B";
            else if (c == '=') out += "%3D";
            else if (c == '/') out += "%2F";
            else out += c;
        }
        return "ctype=" + out;
    }
    // dir is declared before server, so it is constructed first and dir.path() is ready when
    // server is built; swapping the two members would pass a path from an unconstructed object.
    tltest::TempDir dir;
    tltest::FixtureServer server{dir.path()};
};

TEST_F(UpdateListFetch, ReadsTheListWithTheClientDefaults) {
    auto r = fetch_update_list(server.url("/list.json"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, list_entries);

    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    std::map<std::string, std::string> headers;
    // Each logged header is a [name, value] pair; in the map a later repeat of a name overwrites
    // the earlier one, and lookups match the exact case.
    for (auto& h : log[0]["headers"]) headers[h[0].get<std::string>()] = h[1].get<std::string>();
    // count() is used because operator[] would insert an empty value and could not tell an absent
    // header from an empty one.
    EXPECT_EQ(headers.count("User-Agent"), 0u);
    EXPECT_EQ(headers["Accept"], "*/*");
    EXPECT_EQ(headers["Accept-Encoding"], "gzip, br, deflate");
}

// The body is read whatever the status, so a 404 or 500 that carries the list still succeeds; ten
// redirects pass here, while eleven fail in the transport test, which fixes the chain limit at
// ten.
TEST_F(UpdateListFetch, AnyStatusAndEveryCodingAndRedirectChainIsRead) {
    for (const std::string query : {"status=404", "status=500", "encoding=gzip", "encoding=br",
                                    "encoding=deflate", "nolength=1", "redirect=10", "redirect=3&encoding=gzip"}) {
        auto r = fetch_update_list(server.url("/list.json?" + query));
        ASSERT_TRUE(r.ok()) << query << ": " << r.error();
        EXPECT_EQ(*r, list_entries) << query;
    }
}

// Each case serves latin.json with a different Content-Type; a recognised charset label is
// converted to UTF-8, while an unknown label, no label or a bare "charset" falls back to UTF-8.
TEST_F(UpdateListFetch, TheCharsetOfTheResponseDecidesTheDecoding) {
    struct Case {
        std::string file, query, name;
    };
    const std::vector<Case> cases = {
        {"latin.json", ctype("application/json; charset=windows-1252"), "Atualiza\xc3\xa7\xc3\xa3o"},
        {"latin.json", ctype("text/plain;charset=ISO-8859-1"), "Atualiza\xc3\xa7\xc3\xa3o"},
        // Unknown label and no charset at all: UTF-8, with the stray bytes replaced.
        {"latin.json", ctype("application/json; charset=x-no-such"), "Atualiza\xef\xbf\xbd\xef\xbf\xbdo"},
        {"latin.json", ctype("application/json"), "Atualiza\xef\xbf\xbd\xef\xbf\xbdo"},
        {"latin.json", ctype("application/json; charset"), "Atualiza\xef\xbf\xbd\xef\xbf\xbdo"},
    };
    // latin.json holds one entry, so each case checks only that entry's converted name.
    for (const auto& c : cases) {
        auto r = fetch_update_list(server.url("/" + c.file + "?" + c.query));
        ASSERT_TRUE(r.ok()) << c.query << ": " << r.error();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0].nome_atualizacao, c.name) << c.query;
    }
    // A UTF-8 byte-order mark wins over a charset that says otherwise.
    auto bom = fetch_update_list(server.url("/bom.json?" + ctype("application/json; charset=windows-1252")));
    ASSERT_TRUE(bom.ok()) << bom.error();
    EXPECT_EQ(*bom, list_entries);
}

// Bodies that are not JSON, or are empty, fail with the same positioned parser text that
// parse_update_list gives, so the HTTP status is never reported in its place.
TEST_F(UpdateListFetch, BodiesThatAreNotAListFailWithTheReadersText) {
    struct Case {
        std::string path, error;
    };
    const std::vector<Case> cases = {
        {"/error.html?status=404", "expected value at line 1 column 1"},
        {"/empty.json", "EOF while parsing a value at line 1 column 1"},
        {"/missing.json", "expected value at line 1 column 1"},  // the server's "not found" text
    };
    for (const auto& c : cases) {
        auto r = fetch_update_list(server.url(c.path));
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path;
    }
}

// Only a fragment of the client's error text is checked: a redirect limit or loop, the host that
// could not be reached, a malformed URL, a non-HTTP scheme and a transfer cut off mid-body.
TEST_F(UpdateListFetch, TransportFailuresGiveTheClientsText) {
    struct Case {
        std::string url, contains;
    };
    const std::vector<Case> cases = {
        {server.url("/list.json?redirect=11"), "redirect"},
        {server.url("/list.json?redirect=loop"), "redirect"},
        {"http://127.0.0.1:1/list.json", "127.0.0.1"},
        {"not a url", "URL"},
        {"http://", "URL"},
        {"file://" + (dir / "list.json").string(), "file"},
        {server.url("/list.json?cut_after=20"), "transfer closed"},
    };
    for (const auto& c : cases) {
        auto r = fetch_update_list(c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_FALSE(r.error().empty()) << c.url;
        EXPECT_NE(r.error().find(c.contains), std::string::npos) << c.url << ": " << r.error();
    }
}

// A 300 ms total_time bounds a server that stops sending after ten bytes; the call must return a
// timeout error rather than wait.
TEST_F(UpdateListFetch, AStallingOrEndlessServerCannotHoldTheCall) {
    tl::UpdateListLimits limits;
    limits.total_time = std::chrono::milliseconds(300);
    auto stalled = fetch_update_list(server.url("/list.json?stall_after=10"), limits);
    ASSERT_FALSE(stalled.ok());
    EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();

    // Resetting to default limits removes the short total_time, so only the body cap is tested
    // next.
    limits = {};
    limits.max_body_bytes = 1000;
    // With nolength=1 the reply declares no length, so the 1000-byte cap has to be enforced on the
    // bytes actually read.
    auto large = fetch_update_list(server.url("/__bytes/5000?nolength=1"), limits);
    ASSERT_FALSE(large.ok());
    EXPECT_NE(large.error().find("larger than 1000 bytes"), std::string::npos) << large.error();
    // The small list fits under the same 1000-byte cap, so the limit rejects only oversized
    // bodies.
    EXPECT_TRUE(fetch_update_list(server.url("/list.json"), limits).ok());
}

}  // namespace
