/*
 * Wraps the fixture server script. Control requests go over loopback GET to paths under "/__",
 * which read the request log, reset it, or move a gate. The waits poll that log.
 */
#include "support/fixture_server.h"

#include <string>
#include <thread>

namespace tltest {

// Port 0 lets the script pick a free port. m_process is declared before m_port, so it is started
// before its port is read.
FixtureServer::FixtureServer(const std::filesystem::path& root)
    : m_process("tools/fixture_server.py", {"--root", path_for_scripts(root), "--port", "0"}),
      m_port(m_process.port()) {}

std::string FixtureServer::url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path_and_query);
}

std::string FixtureServer::get(std::string_view path) const { return loopback_get(m_port, path); }

nlohmann::json FixtureServer::requests() const { return nlohmann::json::parse(get("/__requests")); }

void FixtureServer::reset_log() const { (void)get("/__reset"); }

void FixtureServer::move_gate(std::string_view name, std::uint64_t to) const {
    (void)get("/__gate/" + std::string(name) + "?to=" + std::to_string(to));
}

// Moving a gate to "end" lets the gated bodies run to their end.
void FixtureServer::open_gate(std::string_view name) const { (void)get("/__gate/" + std::string(name) + "?to=end"); }

bool FixtureServer::wait_for_log(const std::function<bool(const nlohmann::json&)>& done,
                                 std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is checked before the deadline, so a log that satisfies it just at the
        // deadline still counts. The log is asked for again every 10 ms.
        if (done(requests())) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool FixtureServer::wait_until_sent(std::uint64_t n, std::chrono::milliseconds timeout) const {
    // An empty log never matches; only the newest request's bytes_sent is compared with n.
    return wait_for_log([n](const nlohmann::json& log) { return !log.empty() && log.back()["bytes_sent"] == n; },
                        timeout);
}

}  // namespace tltest
