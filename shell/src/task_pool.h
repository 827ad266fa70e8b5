#pragma once
// The async task runtime: an elastic pool of worker threads. A task never waits for another:
// when no worker is idle a new one starts, so a task that blocks for minutes (an extraction) or
// many sleeping tasks cannot delay a command's answer. Idle workers end after `linger`.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class TaskPool {
public:
    explicit TaskPool(std::chrono::milliseconds linger = std::chrono::seconds(10));
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();  // waits for the running tasks to end

    // Callable from any thread. A task that throws is a broken invariant and ends the process.
    void spawn(std::function<void()> task);

    std::size_t threads() const;  // live worker threads

private:
    void work();

    const std::chrono::milliseconds m_linger;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_all_ended;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace shell
