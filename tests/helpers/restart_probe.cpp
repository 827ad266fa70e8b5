// A stand-in launcher for the restart test. Each run appends one JSON line to the file that
// TL_RESTART_LOG names: its pid, its executable and its arguments; a restart adds one more line
// with the command's answer. Started with "restart" it calls
// restart_launcher through the dispatcher and then ends as the launcher's main does, with the code
// the command asked the event loop to end with; "restart-without-exe" first removes its own file,
// so the new copy cannot be started. Started with no argument (the copy a restart starts) it only
// notes that it ran.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "platform/process.h"
#include "support/fake_app.h"

namespace {

// The loop never asked to end: the launcher would keep running.
constexpr int kStillRunning = 3;

void note(const nlohmann::json& line) {
    const char* log = std::getenv("TL_RESTART_LOG");
    if (log != nullptr) std::ofstream(log, std::ios::app) << line.dump() << '\n';
}

void note_run(int argc, char** argv) {
    auto exe = platform::current_exe();
    nlohmann::json args = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    note({{"pid", static_cast<long>(getpid())}, {"exe", exe ? exe->string() : ""}, {"args", args}});
}

}  // namespace

int main(int argc, char** argv) {
    note_run(argc, argv);
    if (argc < 2) return 0;
    std::string mode = argv[1];
    if (mode == "restart-without-exe") {
        auto exe = platform::current_exe();
        if (exe) std::filesystem::remove(*exe);
    } else if (mode != "restart") {
        return 2;
    }
    tltest::FakeApp app;
    auto answer = tltest::call_command(app, "restart_launcher");
    note({{"pid", static_cast<long>(getpid())}, {"ok", answer.ok}, {"answer", answer.value()}});
    platform::exit_now(app.exit_code().value_or(kStillRunning));
}
