#pragma once
// Runs a closure at a C boundary (a GLib callback, a worker's loop), where no exception may
// unwind. What it throws (no memory, a library's error about a text from outside) ends that
// closure only: it is reported on the console and the caller goes on, so the closure's captures
// are released and a call it held is answered by its Responder. A broken invariant of our own
// aborts instead and never comes here.

#include <exception>
#include <string>

#include "platform/console.h"

namespace shell {

// The console line of a closure that threw; a line that cannot be made is left out.
inline void report_thrown(const char* where, const char* what) noexcept {
    try {
        platform::console_line(std::string("Tessaly shell: ") + where + " failed: " + what);
    } catch (...) {
    }
}

template <typename F>
void run_guarded(F& fn, const char* where) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        report_thrown(where, e.what());
    } catch (...) {
        report_thrown(where, "an exception of unknown type");
    }
}

}  // namespace shell
