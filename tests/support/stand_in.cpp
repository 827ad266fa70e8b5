#include "support/stand_in.h"

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <thread>

namespace tltest {
namespace {

std::optional<std::string> path_with(const std::filesystem::path& bin) {
    const char* old = std::getenv("PATH");
    return bin.string() + (old ? std::string(":") + old : std::string());
}

}  // namespace

StandIns::StandIns(const std::vector<std::string>& names, int exit_code, const std::string& output)
    : m_bin(m_dir / "bin"), m_path("PATH", path_with(m_dir / "bin")) {
    std::filesystem::create_directories(m_bin);
    for (const auto& name : names) {
        auto log = m_dir / (name + ".log");
        auto script = m_bin / name;
        auto answer = m_dir / (name + ".out");
        std::ofstream(answer, std::ios::binary) << output;
        // Each argument ends with a NUL byte and each call with a 0x01 byte, written in one
        // append, so a call is in the log whole or not yet.
        std::ofstream(script) << "#!/usr/bin/env python3\n"
                              << "import os, sys\n"
                              << "rec = b''.join(os.fsencode(a) + b'\\0' for a in sys.argv[1:]) + b'\\x01'\n"
                              << "fd = os.open(" << std::quoted(log.string()) << ", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)\n"
                              << "os.write(fd, rec)\n"
                              << "sys.stdout.buffer.write(open(" << std::quoted(answer.string()) << ", 'rb').read())\n"
                              << "sys.exit(" << exit_code << ")\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
}

std::vector<std::vector<std::string>> StandIns::calls(const std::string& name) const {
    std::ifstream in(m_dir / (name + ".log"), std::ios::binary);
    std::string data(std::istreambuf_iterator<char>(in), {});
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> args;
    std::string arg;
    for (char c : data) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else if (c == '\x01') {
            out.push_back(args);
            args.clear();
        } else {
            arg += c;
        }
    }
    return out;
}

bool StandIns::wait_for_calls(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (calls(name).size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tltest
