#pragma once
// A thread with a chosen stack size.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/result.h"

namespace platform {

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and waits for it.
// Fails with "unable to create thread with ..." texts when the thread cannot start or be joined.
platform::Result<void> run_on_thread(const std::string& name, std::size_t stack_bytes, std::function<void()> work);

}  // namespace platform
