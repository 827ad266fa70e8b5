/*
 * Polls a condition while the child process runs, every 10 ms, until it holds or the timeout
 * passes.
 */
#include "support/killable_process.h"

#include <thread>

namespace tltest {

bool KillableProcess::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    for (auto until = std::chrono::steady_clock::now() + timeout;;) {
        if (done()) return true;
        // Once the process has ended or the time is up, the condition is checked one last time, so
        // a result written just before exit still counts.
        if (!running() || std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tltest
