/*
 * Runs the given work on a new POSIX thread with the requested stack size and blocks until it
 * returns. The Job lives on the caller's stack, and only the join keeps it alive while the thread
 * reads it.
 */
#include "platform/thread.h"

#include <pthread.h>

#include "platform/process.h"

namespace platform {
namespace {
struct Job {
    std::string name;
    std::function<void()> work;
};

void* trampoline(void* arg) {
    auto* job = static_cast<Job*>(arg);
    // Linux thread names hold at most 15 characters plus the NUL, so longer names are cut.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    job->work();
    return nullptr;
}
}  // namespace

platform::Result<void> run_on_thread(const std::string& name, std::size_t stack_bytes, std::function<void()> work) {
    Job job{name, std::move(work)};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack is reserved, not committed: pages are touched only when used.
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, trampoline, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return platform::err("unable to create thread with 8MiB stack: " + system_error_text(rc));
    rc = pthread_join(thread, nullptr);
    if (rc != 0) return platform::err("failed to join the context thread: " + system_error_text(rc));
    return {};
}

}  // namespace platform
