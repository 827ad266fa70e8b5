/*
 * Starts a Python test server script detached and ties it to the test through a loopback
 * connection: the script connects back to the listener's port, reports "PORT <n>" and gets "OK".
 * Later the test half-closes the connection and waits for the server to close its end.
 * loopback_get fetches a page from such a server with libcurl.
 */
#include "support/script_process.h"

#include <curl/curl.h>

#include <charconv>
#include <chrono>

#include "platform/process.h"

namespace tltest {
namespace {

using namespace std::chrono_literals;

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The port of a "PORT <n>" line, or 0.
int reported_port(const std::string& line) {
    constexpr std::string_view prefix = "PORT ";
    // rfind at position 0 tests only whether the line starts with the prefix.
    if (line.rfind(prefix, 0) != 0) return 0;
    int port = 0;
    auto [end, ec] = std::from_chars(line.data() + prefix.size(), line.data() + line.size(), port);
    // The whole rest must be the digits of a port from 1 to 65535: "PORT 8080" gives 8080, while
    // "PORT 8080 " or "PORT 0" give 0.
    if (ec != std::errc() || end != line.data() + line.size() || port <= 0 || port > 65535) return 0;
    return port;
}

}  // namespace

ScriptProcess::ScriptProcess(const std::string& script, const std::vector<std::string>& script_args) {
    LoopbackSocket listener = LoopbackSocket::listen(1);
    std::vector<std::string> args = {path_for_scripts(std::filesystem::path(TL_SOURCE_DIR) / script)};
    args.insert(args.end(), script_args.begin(), script_args.end());
    args.insert(args.end(), {"--report-to", std::to_string(listener.port())});
    if (auto started = platform::spawn_detached(TL_TEST_PYTHON, args); !started)
        platform::fatal(script + ": cannot start " + TL_TEST_PYTHON + ": " + started.error());
    // The script gets 90 seconds to start and connect, then 10 more to send its port line.
    m_life_line = listener.accept(90s);
    std::optional<std::string> line;
    if (m_life_line.valid()) line = m_life_line.read_line(10s);
    m_port = line ? reported_port(*line) : 0;
    if (m_port == 0 || !m_life_line.write("OK\n")) platform::fatal(script + ": no port reported");
}

ScriptProcess::~ScriptProcess() {
    // The server closes its end once it no longer listens.
    (void)m_life_line.finish(30s);
}

std::string loopback_get(int port, std::string_view path) {
    std::string body;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) platform::fatal("loopback_get: curl_easy_init failed");
    std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // whatever proxy a test has set up
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The 20 seconds bound the whole transfer, connecting included; a failure or timeout ends the
    // test program.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) platform::fatal("loopback_get " + url + ": " + curl_easy_strerror(rc));
    return body;
}

}  // namespace tltest
