/*
 * Starts a program with posix_spawn, optionally sending its standard output and error to one file,
 * and ends it with SIGKILL. The child's pid is the only state: -1 marks a process that failed to
 * start, was reaped or was killed, so running and kill do nothing after that.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/killable_process.h"

namespace tltest {

KillableProcess::KillableProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& output) {
    // argv[0] is the program's own name, as a shell gives it.
    std::vector<std::string> texts{program.filename().string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        // The file opens straight onto descriptor 1 in the child and is truncated; descriptor 2 is
        // then duplicated from it, so both streams share one file and one offset.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_error = "posix_spawn " + program.string() + ": " + std::strerror(rc);
        return;
    }
    m_pid = pid;
}

bool KillableProcess::running() {
    if (m_pid <= 0) return false;
    // WNOHANG returns 0 while the child lives; any other result (its pid once it has ended and is
    // reaped, or -1) counts as gone.
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
    m_pid = -1;  // ended and reaped
    return false;
}

void KillableProcess::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::filesystem::path idle_program() { return "/bin/sleep"; }

}  // namespace tltest
