#pragma once
// The program's command handler: the eighteen back-end commands the page may call.

#include <span>
#include <string_view>

#include "shell/app_handle.h"

namespace tl {

enum class RunMode { at_once, task };

struct CommandInfo {
    std::string_view name;
    RunMode mode;
};

// True when the name is a command of the table (the call is then answered, or handed to a task
// that answers it); false otherwise, leaving the not-found answer to the shell.
bool dispatch_command(shell::CommandCall& call);

// The command table, in its order, for tests and documentation.
std::span<const CommandInfo> command_table();

}  // namespace tl
