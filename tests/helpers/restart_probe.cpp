// A stand-in launcher for the restart test. Each run appends one JSON line to the file that
// TL_RESTART_LOG names: its pid, its executable and its arguments; a restart adds one more line
// with the command's answer and the exit code the command asked for (null when none). Started
// with "restart" it calls restart_launcher through the dispatcher and then ends as the launcher's
// main does, with the code the command asked the event loop to end with; "restart-eight" makes
// eight calls at once; "restart-without-exe" first removes its own file, so the new copy cannot
// be started.
//
// Started with no argument (the copy a restart starts) it only notes that it ran, unless
// TL_RESTART_COPY asks the first copy (never a later one) to restart as well: "at-once" while
// the copy that started it waits for that answer, "after-parent" once that copy has ended.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/fake_app.h"

namespace {

using namespace std::chrono_literals;

// The loop never asked to end: the launcher would keep running.
constexpr int kStillRunning = 3;

std::string env(const char* name) { return platform::env_text(name).value_or(""); }

long this_process() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

bool process_alive(long pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return false;
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

nlohmann::json log_lines() {
    nlohmann::json out = nlohmann::json::array();
    std::ifstream in(env("TL_RESTART_LOG"));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

// One line at a time, at the file's end: the eight calls and the copy note at the same time.
// A stream's append (a seek, then a write) would let one line overwrite another, and so does an
// append-only handle under Wine, so on Windows the writers take turns by a lock on a byte far past
// any line (which readers never touch).
void note(const nlohmann::json& line) {
    std::string path = env("TL_RESTART_LOG");
    if (path.empty()) return;
    std::string text = line.dump() + '\n';
#ifdef _WIN32
    HANDLE h = CreateFileW(platform::from_text(path).wstring().c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x40000000;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        DWORD written = 0;
        if (SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END))
            (void)WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        UnlockFileEx(h, 0, 1, 0, &turn);
    }
    CloseHandle(h);
#else
    // O_APPEND places each write at the end in one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
#endif
}

void note_run(int argc, char** argv) {
    auto exe = platform::current_exe();
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    note({{"pid", this_process()}, {"exe", exe ? exe->string() : ""}, {"args", args}});
}

void restart(tltest::FakeApp& app) {
    auto answer = tltest::call_command(app, "restart_launcher");
    auto code = app.exit_code();
    note({{"pid", this_process()},
          {"ok", answer.ok},
          {"answer", answer.value()},
          {"exit", code ? nlohmann::json(*code) : nlohmann::json()}});
}

// Bounded: a test that fails must not leave processes waiting behind it.
template <typename F>
void wait_until(F done) {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
}

// A copy's answer stands in the log (a line with an answer from a pid other than ours).
bool copy_answered() {
    for (auto& l : log_lines())
        if (l.is_object() && l.contains("answer") && l["pid"] != this_process()) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    note_run(argc, argv);
    // How many restarts led to this run; what this run starts is one more.
    int depth = std::atoi(env("TL_RESTART_DEPTH").c_str());
    platform::set_env_text("TL_RESTART_DEPTH", std::to_string(depth + 1));
    tltest::FakeApp app;
    if (argc < 2) {
        std::string copy = env("TL_RESTART_COPY");
        if (depth != 1 || copy.empty()) return 0;
        if (copy == "after-parent") {
            long parent = std::atol(env("TL_RESTART_PARENT").c_str());
            wait_until([&] { return !process_alive(parent); });
        }
        restart(app);
        return 0;
    }
    std::string mode = argv[1];
    platform::set_env_text("TL_RESTART_PARENT", std::to_string(this_process()));
    if (mode == "restart-without-exe") {
        // Windows keeps a running program's file from being removed, but not from being renamed
        // away, which leaves nothing at the name the copy is started from either.
        auto exe = platform::current_exe();
        std::error_code ec;
        if (exe && !std::filesystem::remove(*exe, ec)) {
            auto gone = *exe;
            std::filesystem::rename(*exe, gone += ".gone", ec);
        }
    } else if (mode != "restart" && mode != "restart-eight") {
        return 2;
    }
    if (mode == "restart-eight") {
        std::vector<std::thread> calls;
        for (int i = 0; i < 8; ++i) calls.emplace_back([&] { restart(app); });
        for (auto& t : calls) t.join();
    } else {
        restart(app);
    }
    if (env("TL_RESTART_COPY") == "at-once") wait_until(copy_answered);
    platform::exit_now(app.exit_code().value_or(kStillRunning));
}
