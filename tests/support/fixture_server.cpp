#include "support/fixture_server.h"

#include <string>

namespace tltest {

FixtureServer::FixtureServer(const std::filesystem::path& root)
    : m_process("tools/fixture_server.py", {"--root", path_for_scripts(root), "--port", "0"}),
      m_port(m_process.port()) {}

std::string FixtureServer::url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path_and_query);
}

std::string FixtureServer::get(std::string_view path) const { return loopback_get(m_port, path); }

nlohmann::json FixtureServer::requests() const { return nlohmann::json::parse(get("/__requests")); }

void FixtureServer::reset_log() const { (void)get("/__reset"); }

}  // namespace tltest
