// The page's fetch against a loopback server: the steps with their resource ids, what the scope
// refuses before any byte is sent (redirects included), and the limits on size and time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "config/app_context.h"
#include "services/base64.h"
#include "services/http_transfer.h"
#include "shell/services.h"
#include "support/fake_service_env.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

using nlohmann::json;
using tltest::call_service;

namespace {

// Tells whether pairs, an array of [name, value] arrays, holds the given pair exactly. Both the
// name and the value are compared case-sensitively.
bool has(const json& pairs, const json& pair) { return std::find(pairs.begin(), pairs.end(), pair) != pairs.end(); }

// Bounded wait until the server has logged `n` requests.
bool wait_for_requests(const tltest::FixtureServer& server, std::size_t n) {
    return server.wait_for_log([n](const json& log) { return log.size() >= n; });
}

// Serves dir through a loopback FixtureServer and runs the http group against the launcher's
// capabilities, rewritten to that server's port.
class HttpService : public ::testing::Test {
protected:
    void SetUp() override {
        // The served content that the body checks compare against.
        std::ofstream(dir / "assets.js") << R"({"version":3})";
        // The launcher's list, with its update host moved to the fixture server's port.
        caps = tl::launcher_capabilities();
        const std::string from = "127.0.0.1:8780";
        const std::string to = "127.0.0.1:" + std::to_string(server.port());
        for (auto& [id, scope] : caps.command_scopes) {
            for (auto& v : scope.allow) {
                std::string u = v["url"];
                ASSERT_NE(u.find(from), std::string::npos) << u;
                // replace edits u in place and returns it, and only the first occurrence is
                // changed.
                v["url"] = u.replace(u.find(from), from.size(), to);
            }
        }
    }

    tltest::ServiceAnswer call(const std::string& command, json args) {
        return call_service(group, command, std::move(args), env, caps);
    }

    // fetch + fetch_send; the answer of fetch_send.
    tltest::ServiceAnswer send(json request) {
        // fetch only registers the request and answers with its resource id; nothing is sent until
        // fetch_send. A refused fetch is returned as it is.
        auto rid = call("fetch", std::move(request));
        if (!rid.ok) return rid;
        return call("fetch_send", {{"rid", rid.value}});
    }

    // Takes the body by rid, decodes its base64 data field, and returns an empty string when
    // decoding fails after the expectation has recorded the failure.
    std::string read_body(const json& meta) {
        auto body = call("fetch_read_body", {{"rid", meta["rid"]}});
        EXPECT_TRUE(body.ok) << body.value.dump();
        auto bytes = shell::services::base64_decode(body.value.value("data", ""));
        EXPECT_TRUE(bytes.ok());
        return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    tltest::TempDir dir;
    // Declared after dir, so dir exists before the server starts serving its path.
    tltest::FixtureServer server{dir.path()};
    tltest::FakeServiceEnv env;
    // The capability set stays empty until SetUp fills it.
    shell::CapabilitySet caps;
    shell::ServiceGroup group = shell::http_service();
};

TEST_F(HttpService, GetReturnsStatusHeadersAndBody) {
    // The header checks below expect the Content-Type named in the ctype query.
    auto meta = send({{"url", server.url("/assets.js?ctype=application/json")},
                      {"headers", json::array({json::array({"X-Probe", "yes"})})}});
    ASSERT_TRUE(meta.ok) << meta.value.dump();
    EXPECT_EQ(meta.value["status"], 200);
    EXPECT_EQ(meta.value["statusText"], "OK");
    EXPECT_EQ(meta.value["ok"], true);
    // The url in the answer is the final one, here the same URL because nothing redirected.
    EXPECT_EQ(meta.value["url"], server.url("/assets.js?ctype=application/json"));
    EXPECT_TRUE(has(meta.value["headers"], {"Content-Type", "application/json"}))
        << meta.value["headers"].dump();
    EXPECT_EQ(read_body(meta.value), R"({"version":3})");
    EXPECT_FALSE(call("fetch_read_body", {{"rid", meta.value["rid"]}}).ok) << "a body is handed over once";

    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    // The page's X-Probe header reached the server on the single logged request.
    EXPECT_TRUE(has(log[0]["headers"], {"X-Probe", "yes"})) << log[0]["headers"].dump();

    auto missing = send({{"url", server.url("/absent.js")}});
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(missing.value["status"], 404);
    EXPECT_EQ(missing.value["ok"], false);
    // fetch_cancel_body drops an unread body, so a later read fails.
    ASSERT_TRUE(call("fetch_cancel_body", {{"rid", missing.value["rid"]}}).ok);
    EXPECT_FALSE(call("fetch_read_body", {{"rid", missing.value["rid"]}}).ok) << "a dropped body is gone";

    // The 300000 generated bytes are sent gzip-encoded, and the length is checked after decoding.
    auto generated = send({{"url", server.url("/__bytes/300000?encoding=gzip")}});
    ASSERT_TRUE(generated.ok) << generated.value.dump();
    EXPECT_EQ(read_body(generated.value).size(), 300000u) << "an encoded body arrives decoded";
}

TEST_F(HttpService, UrlsOutsideTheScopeAreRefusedBeforeAnyRequest) {
    const std::string port = std::to_string(server.port());
    // Each URL differs from the scope in one part: host name, address, port, scheme, or a real
    // host of localhost hidden after "@". The port wraps to 1 at 65535 so it stays valid.
    const std::string refused[] = {
        "http://localhost:" + port + "/assets.js",  // the same server under another host name
        "http://127.0.0.2:" + port + "/assets.js",
        "http://127.0.0.1:" + std::to_string(server.port() == 65535 ? 1 : server.port() + 1) + "/assets.js",
        "ftp://127.0.0.1:" + port + "/assets.js",
        "http://127.0.0.1:" + port + "@localhost:" + port + "/assets.js",
    };
    for (const auto& url : refused) {
        auto a = call("fetch", {{"url", url}});
        ASSERT_FALSE(a.ok) << url;
        EXPECT_EQ(a.error(), "url not allowed on the configured scope: " + url);
    }
    // The server log is empty, so each refusal came before any connection.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpService, RedirectsAreFollowedOnlyInsideTheScope) {
    auto same_host = send({{"url", server.url("/assets.js?redirect=2")}});
    ASSERT_TRUE(same_host.ok) << same_host.value.dump();
    EXPECT_EQ(same_host.value["status"], 200);
    // After two redirects the reported url is the last hop, the one with redirect=0.
    EXPECT_EQ(same_host.value["url"], server.url("/assets.js?redirect=0"));
    EXPECT_EQ(read_body(same_host.value), R"({"version":3})");
    // Clears the log so the request count below starts from zero.
    server.reset_log();

    const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/assets.js";
    auto away = send({{"url", server.url("/assets.js?location=" + elsewhere)}});
    ASSERT_FALSE(away.ok);
    EXPECT_EQ(away.error(), "url not allowed on the configured scope: " + elsewhere);
    // Only the first request was logged, so the redirect target was refused before any request was
    // made to it.
    EXPECT_EQ(server.requests().size(), 1u) << "the redirect target was never asked";

    auto loop = send({{"url", server.url("/assets.js?redirect=loop")}});
    ASSERT_FALSE(loop.ok);
    EXPECT_NE(loop.error().find("too many redirects"), std::string::npos) << loop.error();
}

TEST_F(HttpService, StallsTimeOutAndCancelEndsASend) {
    // The server stalls after 1000 bytes, so the 500 ms timeout ends the send with an error that
    // names the URL.
    auto slow = send({{"url", server.url("/__bytes/100000?stall_after=1000")}, {"timeoutMs", 500}});
    ASSERT_FALSE(slow.ok);
    EXPECT_NE(slow.error().find(server.url("/__bytes/100000?stall_after=1000")), std::string::npos) << slow.error();

    auto rid = call("fetch", {{"url", server.url("/__bytes/100000?stall_after=1000")}});
    ASSERT_TRUE(rid.ok);
    // The send starts without waiting for it to finish, so a cancel can reach it while it is in
    // flight.
    auto pending = tltest::start_service(group, "fetch_send", {{"rid", rid.value}}, env, caps);
    // Waits until the server has the request, so the cancel hits a request that is already sent
    // rather than one still pending.
    ASSERT_TRUE(wait_for_requests(server, 1)) << "the request reached the server";
    ASSERT_TRUE(call("fetch_cancel", {{"rid", rid.value}}).ok);
    // The send must end within 10 seconds of the cancel.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto cancelled = pending.get();
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error(), "request cancelled");

    auto unsent = call("fetch", {{"url", server.url("/assets.js")}});
    // Cancelling before the send removes the request, so a later fetch_send fails.
    ASSERT_TRUE(call("fetch_cancel", {{"rid", unsent.value}}).ok);
    EXPECT_FALSE(call("fetch_send", {{"rid", unsent.value}}).ok) << "a cancelled request is gone";
    EXPECT_TRUE(call("fetch_cancel", {{"rid", 999999}}).ok) << "cancelling late is no error";
}

TEST_F(HttpService, BodiesAboveTheLimitFail) {
    // perform is called directly so max_body_bytes can be set on the request. The 100000 bytes
    // exceed the 65536 limit.
    auto parts = shell::scope::parse_url(server.url("/__bytes/100000"));
    ASSERT_TRUE(parts.ok());
    shell::services::HttpRequest req;
    req.url = *parts;
    req.max_body_bytes = 65536;
    // The cancel flag stays false, so only the size limit can end the transfer.
    std::atomic<bool> cancel{false};
    auto r = shell::services::perform(req, cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("larger than 65536 bytes"), std::string::npos) << r.error();
}

TEST_F(HttpService, BadArgumentsAnswerWithoutSending) {
    const std::string ok_url = server.url("/assets.js");
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    // The method is upper-cased before the error is written, and a header value holding CR LF is
    // refused. "key headers must be" is only the start of the message.
    const Case cases[] = {
        {"fetch", json::object(), "plugin:http|fetch: missing required key url"},
        {"fetch", {{"url", ok_url}, {"method", "GE T"}}, "plugin:http|fetch: invalid method GE T"},
        {"fetch", {{"url", ok_url}, {"method", "connect"}}, "plugin:http|fetch: invalid method CONNECT"},
        {"fetch", {{"url", ok_url}, {"headers", {{"X-A", "1\r\nX-Injected: 1"}}}},
         "plugin:http|fetch: invalid value for header X-A"},
        {"fetch", {{"url", ok_url}, {"headers", {{"Bad Name", "1"}}}}, "plugin:http|fetch: invalid header name Bad Name"},
        {"fetch", {{"url", ok_url}, {"headers", "X-A: 1"}}, "plugin:http|fetch: key headers must be"},
        {"fetch", {{"url", ok_url}, {"data", "@@@@"}}, "plugin:http|fetch: invalid base64 data"},
        {"fetch", {{"url", ok_url}, {"timeoutMs", -1}}, "plugin:http|fetch: key timeoutMs must be a whole number"},
        {"fetch_send", json::object(), "plugin:http|fetch_send: missing required key rid"},
        {"fetch_send", {{"rid", 424242}}, "plugin:http|fetch_send: no pending request with id 424242"},
        {"fetch_read_body", {{"rid", "1"}}, "plugin:http|fetch_read_body: key rid must be a whole number"},
    };
    for (const auto& c : cases) {
        auto a = call(c.command, c.args);
        ASSERT_FALSE(a.ok) << c.command << " " << c.args.dump();
        EXPECT_TRUE(a.error().starts_with(c.error)) << a.error();
    }
    // No bad argument reached the server.
    EXPECT_TRUE(server.requests().empty());

    auto rid = call("fetch", {{"url", ok_url}});
    ASSERT_TRUE(call("fetch_send", {{"rid", rid.value}}).ok);
    // A request is gone after its send, so a second fetch_send fails.
    EXPECT_FALSE(call("fetch_send", {{"rid", rid.value}}).ok) << "a request is sent once";
}

}  // namespace
