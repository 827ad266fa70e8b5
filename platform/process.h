#pragma once
// Starting and ending processes, and the programs of the system that the launcher starts.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace platform {

struct SpawnOptions {
    bool no_window = false;    // CREATE_NO_WINDOW on Windows; nothing to do elsewhere
    bool null_output = false;  // standard output and error to the null device
};

// The programs of the system that the launcher starts.
enum class SystemProgram { powershell, taskkill };

// What to start for `which`. On Windows its full path in the system folder (GetSystemDirectoryW),
// never searched for: a program of the same name in the launcher's folder or the working folder
// (a Downloads folder, say) would otherwise run in its place. Elsewhere its bare name, looked up
// on PATH, where the tests put their stand-ins.
platform::Result<std::string> system_program(SystemProgram which);

// For the tests' stand-ins only (tests/support/stand_in.cpp), a call inside the test's own
// process: from then on system_program gives the program straight in `folder` ("powershell.exe"
// and "taskkill.exe" on Windows, "powershell" and "taskkill" elsewhere), and the system's own
// again once `folder` is empty. No variable, file or argument reaches it from outside the
// process, so nothing on a player's machine can point the launcher at other programs.
void set_system_program_folder_for_tests(const std::filesystem::path& folder);

// The folder that set_system_program_folder_for_tests named; empty when none. Read by the
// systems' own system_program.
std::filesystem::path system_program_folder_for_tests();

// `program` is a full path, which is started as it is (lpApplicationName on Windows), or a bare
// name, which is looked up on PATH (and on Windows in the other places CreateProcessW searches).
// Starts `program` with `args` and returns without waiting; the child's handles are released.
platform::Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                                      const SpawnOptions& options = {});

// Starts `program` with `args` and waits for it without a time limit; gives its exit code.
platform::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options = {});

// Whether some process runs the executable file `exe` (the same file, however its path is
// spelt). On Windows a process of that file name whose image cannot be looked at (one of another
// user) counts as running: taskkill could not have ended it either. So does every process when
// they cannot be listed.
bool program_running(const std::filesystem::path& exe);

// The path of the running executable.
platform::Result<std::filesystem::path> current_exe();

// Ends the process at once with `code`, without unwinding or exit handlers.
[[noreturn]] void exit_now(int code);

// Ends the process abnormally after writing `message` to standard error: the fate of a broken
// invariant or a failed start-up.
[[noreturn]] void fatal(const std::string& message);

// The system's error text for one of its error codes (errno here, GetLastError on Windows): its
// description with the numeric code, as "... (os error N)".
std::string system_error_text(int code);

// The text of an error code of the standard library, chosen by its category, the one place
// that does so: a code of the system's own as system_error_text gives it, and an errno value
// (std::filesystem under mingw-w64 gives those on Windows, where the system's codes mean other
// things) as the system code of the same meaning, so that one failure reads the same whichever
// call met it. An errno value with no such code keeps its own text.
std::string error_code_text(const std::error_code& ec);

}  // namespace platform
