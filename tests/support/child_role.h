#pragma once
// This test program started again as a child that plays one part of a test, to be killed where
// it stands (support/killable_process.h), as a launcher that the system or the player ends. The
// child is a fresh start of the program, not a copy of the test's memory: it runs only its role,
// a function that the test file registers under a name, given the JSON that the test passed. It
// runs once the program has started, before any test and without any test's fixture, in the
// test's environment and working folder (so the same profile and state folders), and its output
// goes to a file of the test's. A role that returns ends the child with code 0.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/killable_process.h"

namespace tltest {

using ChildRole = void (*)(const nlohmann::json& args);

// Registers `role` under `name`; gives true, for a namespace-scope initialiser:
//   const bool registered = tltest::register_child_role("first run", &first_run);
bool register_child_role(const std::string& name, ChildRole role);

// Starts this program as a child in the role `name`, with `args`, its standard output and error
// going to `output`. Called from inside a test.
std::unique_ptr<KillableProcess> start_in_child_role(const std::string& name, const nlohmann::json& args,
                                                     const std::filesystem::path& output);

}  // namespace tltest
