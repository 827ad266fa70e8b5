#include "platform/process.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>

extern char** environ;

namespace platform {
namespace {

struct Argv {
    explicit Argv(const std::string& program, const std::vector<std::string>& args) {
        strings.push_back(program);
        strings.insert(strings.end(), args.begin(), args.end());
        for (auto& s : strings) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> ptrs;
};

platform::Result<pid_t> start(const std::string& program, const std::vector<std::string>& args,
                              const SpawnOptions& options) {
    Argv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.null_output) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return platform::err(system_error_text(rc));
    return pid;
}

}  // namespace

platform::Result<std::string> system_program(SystemProgram which) {
    std::string name = which == SystemProgram::powershell ? "powershell" : "taskkill";
    if (auto stand_ins = system_program_folder_for_tests(); !stand_ins.empty()) return (stand_ins / name).string();
    return name;
}

bool program_running(const std::filesystem::path& exe) {
    struct stat wanted;
    if (::stat(exe.c_str(), &wanted) != 0) return false;  // no such file, so nothing runs it
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return true;  // cannot tell: the update must not go on
    bool found = false;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        // /proc/<pid>/exe leads to the running file itself, also when its path was spelt
        // otherwise; another user's process does not open, and is not this user's game.
        struct stat running;
        std::string link = std::string("/proc/") + e->d_name + "/exe";
        if (::stat(link.c_str(), &running) == 0 && running.st_dev == wanted.st_dev && running.st_ino == wanted.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

platform::Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                                      const SpawnOptions& options) {
    auto pid = start(program, args, options);
    if (!pid) return platform::err(pid.error());
    // Reap the child whenever it ends, so it never lingers as a zombie; nobody waits for it.
    std::thread([child = *pid] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

platform::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options) {
    auto pid = start(program, args, options);
    if (!pid) return platform::err(pid.error());
    int status = 0;
    while (waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return platform::err(system_error_text(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

platform::Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return platform::err(system_error_text(ec.value()));
    return p;
}

namespace {

// What the C library holds for standard output, unless another thread holds that stream
// (blocked on a full pipe, say): the flush would wait for it, and the process must end.
void flush_stdout_unless_held() {
    if (ftrylockfile(stdout) != 0) return;
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace

void exit_now(int code) {
    flush_stdout_unless_held();
    std::_Exit(code);
}

void fatal(const std::string& message) {
    flush_stdout_unless_held();
    // Straight to the descriptor: the stream's lock may be held as well.
    std::string line = message + "\n";
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // SIGABRT as abort() gives it, but raised directly: a sanitizer's abort() flushes every
    // stream first and would wait for the held one.
    ::raise(SIGABRT);
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
    std::_Exit(128 + SIGABRT);
}

std::string system_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string error_code_text(const std::error_code& ec) {
    // errno values are the system's own codes here.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return system_error_text(ec.value());
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace platform
