#pragma once
// The async task runtime: a bounded pool of worker threads shared by the lanes of
// shell::TaskLane. Each lane may hold at most its limit of workers at once; further tasks of that
// lane wait in its queue without a thread. So thousands of page calls waiting on a stalled server
// cost queue entries, not threads, and never take the workers a download, a cancel or a quick
// call of another lane needs. Idle workers serve any lane and end after `linger`.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/app_handle.h"

namespace shell {

class TaskPool {
public:
    static constexpr std::size_t lane_count = 5;
    using Limits = std::array<std::size_t, lane_count>;  // indexed by TaskLane

    // The limits for a machine with `cores` hardware threads.
    static Limits default_limits(std::size_t cores);

    explicit TaskPool(std::chrono::milliseconds linger = std::chrono::seconds(10));
    TaskPool(Limits limits, std::chrono::milliseconds linger);
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool();  // runs every queued task, then waits for the workers to end

    // Callable from any thread. A task that throws ends there (reported on the console, its
    // captures released, so a call it held is answered); the worker goes on.
    // Throws std::system_error only when no worker is alive and none can be started; the task is
    // then dropped (its captures released), never left without a thread to run it.
    void spawn(TaskLane lane, std::function<void()> task);

    std::size_t threads() const;  // live worker threads
    // The most threads the pool can hold when no task posts into its own lane (see spawn).
    std::size_t max_threads() const;

private:
    // Tasks in arrival order, each with its arrival number.
    using Queue = std::deque<std::pair<std::uint64_t, std::function<void()>>>;
    struct Lane {
        std::size_t limit = 1;
        std::size_t running = 0;
        Queue waiting;
        // Posted by a task of this lane from its own worker: never held back by the limit, since
        // its poster may be waiting for it and a full lane would then wait for ever.
        Queue nested;
    };

    void work();
    Queue* next_queue(Lane*& lane);  // the queue whose front runs next, or nullptr (lock held)
    std::size_t runnable() const;    // tasks that could start now (lock held)

    const std::chrono::milliseconds m_linger;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_all_ended;
    std::array<Lane, lane_count> m_lanes;
    std::uint64_t m_arrivals = 0;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;      // waiting for work
    std::size_t m_starting = 0;  // started, not yet looking for work
    bool m_stopping = false;
};

}  // namespace shell
