#pragma once
// Starting and ending processes. Programs are looked up on PATH by name, as Windows does for
// "powershell" and "taskkill".

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace platform {

struct SpawnOptions {
    bool no_window = false;    // CREATE_NO_WINDOW on Windows; nothing to do elsewhere
    bool null_output = false;  // standard output and error to the null device
};

// Starts `program` with `args` and returns without waiting; the child's handles are released.
shell::Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options = {});

// Starts `program` with `args` and waits for it without a time limit; gives its exit code.
shell::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                const SpawnOptions& options = {});

// The path of the running executable.
shell::Result<std::filesystem::path> current_exe();

// Ends the process at once with `code`, without unwinding or exit handlers.
[[noreturn]] void exit_now(int code);

// Ends the process abnormally after writing `message` to standard error: the fate of a broken
// invariant or a failed start-up.
[[noreturn]] void fatal(const std::string& message);

// The system's error text for one of its error codes (errno here, GetLastError on Windows): its
// description with the numeric code, as "... (os error N)".
std::string system_error_text(int code);

}  // namespace platform
