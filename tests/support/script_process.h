#pragma once
// Starts one of the loopback servers under tools/ (a Python script that prints "PORT <n>" as its
// first line) for the life of the object, and stops it after.

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tltest {

class ScriptProcess {
public:
    // `script` is relative to the source tree. A script that does not report its port within
    // 90 s ends the test program with a message.
    ScriptProcess(const std::string& script, const std::vector<std::string>& args);
    ~ScriptProcess();
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// The body of "http://127.0.0.1:<port><path>", fetched straight (no proxy); a failure ends the
// test program with a message.
std::string loopback_get(int port, std::string_view path);

}  // namespace tltest
