#pragma once
// A TCP socket on the loopback interface, for the tests' own listeners and for the line that
// ties a started server to its test (support/script_process.h). Never inherited by a child.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tltest {

class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses; a failure ends the test program.
    static LoopbackSocket listen(int backlog);

    bool valid() const;
    // The local port.
    int port() const;
    // The next connection, or an invalid socket when none comes within `timeout`.
    LoopbackSocket accept(std::chrono::milliseconds timeout) const;
    // One line, without its "\n"; nothing when the peer closes or the time runs out first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    bool write(std::string_view data);
    // Sends the end of our data, then waits until the peer closes its side; false when it has
    // not within `timeout`.
    bool finish(std::chrono::milliseconds timeout);
    void close();

private:
    explicit LoopbackSocket(std::uintptr_t handle) : m_handle(handle) {}
    bool wait_readable(std::chrono::steady_clock::time_point deadline) const;

    static constexpr std::uintptr_t invalid = ~std::uintptr_t{0};
    std::uintptr_t m_handle = invalid;
};

}  // namespace tltest
