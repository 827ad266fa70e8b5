// Downloads and the update list through an https proxy (https_proxy set), against a loopback
// CONNECT proxy started here. The proxy's own answer to CONNECT ("200 Connection established",
// or a refusal) must never be taken for the server's head: nothing is recorded, no partial file
// is made, no record is sent, and the failure keeps the connection prefix.
//
// The tunnel leads to the plain-HTTP fixture server, so the TLS handshake through it fails, as
// it does against a server whose certificate is refused; a tunnel to a trusted TLS server would
// need a root certificate that libcurl is not told about. So the cases here are the ones that
// fail after or at the proxy's answer; they are where the proxy's head used to start a phantom
// download (state file active, "start" sent, the prefix lost).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/download/downloader.h"
#include "launcher/process/process_state.h"
#include "launcher/update/update_list.h"
#include "support/connect_proxy.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Only https_proxy (set by the test): libcurl takes it for https URLs, and nothing may bypass
// it for loopback.
struct ProxyEnv {
    tltest::ScopedEnv https{"https_proxy", std::nullopt};
    tltest::ScopedEnv https_upper{"HTTPS_PROXY", std::nullopt};
    tltest::ScopedEnv all{"ALL_PROXY", std::nullopt};
    tltest::ScopedEnv all_lower{"all_proxy", std::nullopt};
    tltest::ScopedEnv no{"NO_PROXY", std::nullopt};
    tltest::ScopedEnv no_lower{"no_proxy", std::nullopt};
};

class ThroughProxy : public testing::TestWithParam<int> {
protected:
    void SetUp() override { proxy_env.https.set(proxy.url()); }
    std::string target() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string https_url(const std::string& path) const { return "https://" + target() + path; }

    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::ConnectProxy proxy{GetParam()};
    ProxyEnv proxy_env;
    tltest::FakeApp app;
};

TEST_P(ThroughProxy, TheProxysAnswerNeverStartsADownload) {
    env.serve("pkg.zip", tltest::pattern_bytes(100000));
    const fs::path dest = env.game() / "valdrune.zip";
    fs::create_directories(env.game());
    std::ofstream(dest) << "old package";
    const tl::DownloadState before{false, "other", 7, 3, 1, "http://earlier", "/earlier"};
    tl::DOWNLOAD_STATE().set(before);

    auto r = tl::download_file(app, https_url("/pkg.zip"), dest.string(), "valdrune", 100000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Erro conexao: ", 0), 0u) << r.error();
    EXPECT_EQ(r.error().find("Erro HTTP"), std::string::npos) << r.error();
    EXPECT_TRUE(app.events().empty()) << "no record: " << app.events().front().raw;
    EXPECT_EQ(tl::DOWNLOAD_STATE().get(), before);
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_FALSE(fs::exists(env.game() / "valdrune.zip.partial"));
    EXPECT_EQ(tltest::read_file(dest), "old package");
    EXPECT_EQ(proxy.connects(), nlohmann::json::array({target()})) << "the download went through the proxy";
}

TEST_P(ThroughProxy, TheUpdateListFailsWithTheClientsTextAlone) {
    env.serve("updates.php", "[]");
    auto list = tl::fetch_update_list(https_url("/updates.php"));
    ASSERT_FALSE(list);
    // Not a JSON reader's text about the proxy's answer, and no words of ours.
    EXPECT_EQ(list.error().find("parse"), std::string::npos) << list.error();
    EXPECT_EQ(list.error().find("Erro"), std::string::npos) << list.error();
    EXPECT_EQ(proxy.connects(), nlohmann::json::array({target()}));
}

// 200: the tunnel opens and the TLS handshake fails inside it; 403 and 407: the proxy refuses.
INSTANTIATE_TEST_SUITE_P(Answers, ThroughProxy, testing::Values(200, 403, 407));

}  // namespace
