#pragma once
// Runs a closure at a C boundary (a GLib callback, a thread's entry): an exception there is a
// broken invariant, and unwinding through C frames is not an option, so it ends the process.

#include <exception>
#include <string>

#include "platform/process.h"

namespace shell {

template <typename F>
void run_guarded(F& fn, const char* where) {
    try {
        fn();
    } catch (const std::exception& e) {
        platform::fatal(std::string(where) + " threw: " + e.what());
    } catch (...) {
        platform::fatal(std::string(where) + " threw");
    }
}

}  // namespace shell
