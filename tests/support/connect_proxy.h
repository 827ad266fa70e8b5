#pragma once
// Starts tools/connect_proxy.py, a loopback proxy that answers CONNECT only (as an https_proxy
// does), for the life of the object.

#include <nlohmann/json.hpp>

#include "support/script_process.h"

namespace tltest {

class ConnectProxy {
public:
    // `answer` 200 opens the tunnel; any other status refuses the CONNECT with it.
    explicit ConnectProxy(int answer) : m_process("tools/connect_proxy.py", {"--answer", std::to_string(answer)}) {}

    // "http://127.0.0.1:<port>", for https_proxy.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_process.port()); }
    // The "host:port" targets of the CONNECT requests received so far.
    nlohmann::json connects() const { return nlohmann::json::parse(loopback_get(m_process.port(), "/__connects")); }

private:
    ScriptProcess m_process;
};

}  // namespace tltest
