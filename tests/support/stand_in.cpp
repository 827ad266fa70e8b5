/*
 * Makes recording programs in a fresh temporary folder's bin, points platform::system_program at
 * that folder and, on POSIX, puts it first on PATH, then reads their call logs back. Members
 * unwind in reverse order: PATH is restored before the folder is removed.
 */
#include "support/stand_in.h"

#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <thread>

#include "platform/process.h"

namespace tltest {
namespace {

// Each argument ends with a NUL byte and each call with a 0x01 byte, written in one append, so
// a call is in the log whole or not yet. The log, the output and the exit code lie beside the
// stand-in, named after it.
#ifdef _WIN32
void make_stand_in(const std::filesystem::path& bin, const std::string& name, int exit_code, const std::string& output) {
    // On Windows one prebuilt program is copied under each name; only its output and exit files
    // are written here.
    std::filesystem::copy_file(TL_STAND_IN_PROGRAM, bin / (name + ".exe"));
    std::ofstream(bin / (name + ".out"), std::ios::binary) << output;
    std::ofstream(bin / (name + ".exit"), std::ios::binary) << exit_code;
}
#else
void make_stand_in(const std::filesystem::path& bin, const std::string& name, int exit_code, const std::string& output) {
    auto log = bin / (name + ".log");
    auto script = bin / name;
    auto answer = bin / (name + ".out");
    std::ofstream(answer, std::ios::binary) << output;
    // std::quoted writes the log and output paths into the script as quoted literals, with quotes
    // and backslashes escaped.
    std::ofstream(script) << "#!/usr/bin/env python3\n"
                          << "import os, sys\n"
                          << "rec = b''.join(os.fsencode(a) + b'\\0' for a in sys.argv[1:]) + b'\\x01'\n"
                          << "fd = os.open(" << std::quoted(log.string()) << ", os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)\n"
                          << "os.write(fd, rec)\n"
                          << "sys.stdout.buffer.write(open(" << std::quoted(answer.string()) << ", 'rb').read())\n"
                          << "sys.exit(" << exit_code << ")\n";
    // owner_all sets the mode to rwx for the owner only, so the script can run through its shebang
    // line.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}
#endif

}  // namespace

// m_bin is initialised from m_dir, which works only because m_dir is declared before it.
StandIns::StandIns(const std::vector<std::string>& names, int exit_code, const std::string& output)
    : m_bin(m_dir / "bin") {
    std::filesystem::create_directories(m_bin);
    for (const auto& name : names) make_stand_in(m_bin, name, exit_code, output);
#ifndef _WIN32
    const char* old = std::getenv("PATH");
    // With PATH unset the value is bin alone; otherwise bin comes first, e.g.
    // "/tmp/tl-test-1-2/bin:/usr/bin".
    m_path.emplace("PATH", m_bin.string() + (old ? std::string(":") + old : std::string()));
#endif
    platform::set_system_program_folder_for_tests(m_bin);
}

StandIns::~StandIns() { platform::set_system_program_folder_for_tests({}); }

std::vector<std::vector<std::string>> StandIns::calls(const std::string& name) const {
    std::ifstream in(m_bin / (name + ".log"), std::ios::binary);
    // A log that does not exist yet, before any call, gives empty data and so no calls.
    std::string data(std::istreambuf_iterator<char>(in), {});
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> args;
    std::string arg;
    // Bytes after the last 0x01 belong to no finished call and are dropped; e.g. "a\0\0\x01b\0"
    // gives one call, ["a", ""].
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
    // Re-reads the whole log every 10 ms; the deadline is checked only after a short count, so a
    // count reached in time always wins.
    while (calls(name).size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tltest
