#pragma once
// Starts tools/fixture_server.py on a free loopback port for the life of the object and stops it
// after. The query parameters that make it misbehave are listed at the top of the script.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/script_process.h"

namespace tltest {

class FixtureServer {
public:
    // Serves the files under `root`. A server that does not report its port within 90 s ends
    // the test program with a message.
    explicit FixtureServer(const std::filesystem::path& root);

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path_and_query` (which starts with "/").
    std::string url(std::string_view path_and_query) const;
    // The server's log of received requests (see /__requests), oldest first.
    nlohmann::json requests() const;
    void reset_log() const;
    // Lets the bodies that name the gate (gate=NAME) on up to body byte `to`, or to their end.
    void move_gate(std::string_view name, std::uint64_t to) const;
    void open_gate(std::string_view name) const;
    // Waits until `done` holds for the log of requests(), asking the server again and again;
    // false after `timeout`.
    bool wait_for_log(const std::function<bool(const nlohmann::json&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until the newest request's body has reached byte `n` (a gate standing there holds it
    // so); false after `timeout`.
    bool wait_until_sent(std::uint64_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::string get(std::string_view path) const;
    ScriptProcess m_process;
    int m_port = 0;
};

}  // namespace tltest
