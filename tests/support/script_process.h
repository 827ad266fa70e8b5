#pragma once
// Starts one of the loopback servers under tools/ (a Python script) for the life of the object,
// and stops it after. The server reports its port over a connection to a port that the object
// listens on, and keeps that connection as its life line (tools/starter_link.py): closing it
// stops the server, and so does the end of the test program, however it ends.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_socket.h"

namespace tltest {

class ScriptProcess {
public:
    // `script` is relative to the source tree; paths among `args` are given as
    // path_for_scripts spells them. A script that does not report its port within 90 s ends the
    // test program with a message.
    ScriptProcess(const std::string& script, const std::vector<std::string>& args);
    // Waits (a while) until the server has stopped listening.
    ~ScriptProcess();
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    int port() const { return m_port; }

private:
    LoopbackSocket m_life_line;
    int m_port = 0;
};

// `p` as the scripts' interpreter (TL_TEST_PYTHON) names it: itself, but under Wine, where that
// interpreter is the Linux one, the Linux path of the file Wine shows as `p`.
std::string path_for_scripts(const std::filesystem::path& p);

// The body of "http://127.0.0.1:<port><path>", fetched straight (no proxy); a failure ends the
// test program with a message.
std::string loopback_get(int port, std::string_view path);

}  // namespace tltest
