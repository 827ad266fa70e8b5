#pragma once
// A process that the test starts and ends by killing it where it stands (SIGKILL on POSIX,
// TerminateProcess on Windows), as the system or a player ends a program that does not answer:
// no handler, no flush, no clean-up of its own runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tltest {

class KillableProcess {
public:
    // Starts `program` (a full path, started as it is) with `args`. Its standard output and
    // error go to the file `output` when one is named, else to the test's own.
    KillableProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::filesystem::path>& output = std::nullopt);
    ~KillableProcess() { kill(); }
    KillableProcess(const KillableProcess&) = delete;
    KillableProcess& operator=(const KillableProcess&) = delete;

    // Empty when the process was started; else why not.
    const std::string& error() const { return m_error; }
    // Whether it still runs (it may end by itself).
    bool running();
    // Waits until `done` holds, the process has ended or `timeout` has passed; gives whether
    // `done` held.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Kills it if it still runs and waits until it is gone, its files closed and its image free.
    void kill();

private:
    std::string m_error;
#ifdef _WIN32
    void* m_process = nullptr;
#else
    int m_pid = -1;
#endif
};

// A program that only waits the seconds of its one argument and then ends: the system's sleep
// on POSIX, tests/windows/idle_program.cpp on Windows. A test copies it under a name of its own.
std::filesystem::path idle_program();

}  // namespace tltest
