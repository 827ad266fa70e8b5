#include "task_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "guarded.h"

namespace shell {

namespace {

std::size_t index(TaskLane lane) { return static_cast<std::size_t>(lane); }

// The lane of the task running on this thread, so that work it posts into its own lane is known.
struct Current {
    const TaskPool* pool = nullptr;
    TaskLane lane = TaskLane::quick;
};
thread_local Current t_current;

}  // namespace

TaskPool::Limits TaskPool::default_limits(std::size_t cores) {
    cores = std::max<std::size_t>(cores, 2);
    Limits limits{};
    // Short work drains at once, and a flood of it is over in moments: two keep a quick call
    // from waiting behind one that is slow by accident.
    limits[index(TaskLane::quick)] = 2;
    limits[index(TaskLane::delayed)] = 2;
    // Disk and CPU: more workers than half the cores only compete with the page's own processes.
    limits[index(TaskLane::files)] = std::max<std::size_t>(2, cores / 2);
    // Waiting on servers costs no CPU; the page's media sync fetches a few files at a time.
    limits[index(TaskLane::network)] = std::max<std::size_t>(4, cores);
    // One download, one extraction and one update run are the ordinary most; the rest is room
    // for runs the page starts in other folders.
    limits[index(TaskLane::lengthy)] = std::max<std::size_t>(4, cores);
    return limits;
}

TaskPool::TaskPool(std::chrono::milliseconds linger)
    : TaskPool(default_limits(std::thread::hardware_concurrency()), linger) {}

TaskPool::TaskPool(Limits limits, std::chrono::milliseconds linger) : m_linger(linger) {
    for (std::size_t i = 0; i < lane_count; ++i) m_lanes[i].limit = std::max<std::size_t>(limits[i], 1);
}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_all_ended.wait(lock, [&] { return m_threads == 0; });
}

void TaskPool::spawn(TaskLane lane, std::function<void()> task) {
    std::function<void()> dropped;  // destroyed after the lock is released
    std::unique_lock lock(m_mutex);
    auto& l = m_lanes[index(lane)];
    bool nested = t_current.pool == this && t_current.lane == lane;
    auto& queue = nested ? l.nested : l.waiting;
    queue.emplace_back(m_arrivals++, std::move(task));
    bool can_start = nested || l.running + l.waiting.size() <= l.limit;
    if (!can_start) return;  // a worker of the lane takes it when one of its tasks ends
    // Every task that could start now has a worker: an idle one (woken) or one starting.
    if (m_idle + m_starting >= runnable()) {
        m_wake.notify_one();
        return;
    }
    ++m_threads;
    ++m_starting;
    try {
        std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
        --m_threads;
        --m_starting;
        if (m_threads > 0) return;  // a live worker takes it when it is free
        dropped = std::move(queue.back().second);
        queue.pop_back();
        throw;
    }
}

std::size_t TaskPool::threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

std::size_t TaskPool::max_threads() const {
    std::size_t sum = 0;
    for (const auto& l : m_lanes) sum += l.limit;
    return sum;
}

std::size_t TaskPool::runnable() const {
    std::size_t n = 0;
    for (const auto& l : m_lanes) {
        n += l.nested.size();
        if (l.running < l.limit) n += std::min(l.waiting.size(), l.limit - l.running);
    }
    return n;
}

TaskPool::Queue* TaskPool::next_queue(Lane*& lane) {
    // Work a task posted into its own lane first, then the oldest task of a lane below its limit,
    // so no lane waits for another's queue to drain.
    Queue* best = nullptr;
    auto consider = [&](Lane& l, Queue& q) {
        if (q.empty() || (best != nullptr && best->front().first < q.front().first)) return;
        best = &q;
        lane = &l;
    };
    for (auto& l : m_lanes) consider(l, l.nested);
    if (best != nullptr) return best;
    for (auto& l : m_lanes)
        if (l.running < l.limit) consider(l, l.waiting);
    return best;
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    --m_starting;
    for (;;) {
        Lane* lane = nullptr;
        Queue* queue = next_queue(lane);
        if (queue == nullptr) {
            // What is still queued belongs to full lanes, whose own workers take it next.
            if (m_stopping) break;
            ++m_idle;
            bool woken = m_wake.wait_for(lock, m_linger, [&] { return m_stopping || runnable() > 0; });
            --m_idle;
            if (!woken) break;  // lingered without work
            continue;
        }
        auto task = std::move(queue->front().second);
        queue->pop_front();
        ++lane->running;
        TaskLane which = static_cast<TaskLane>(lane - m_lanes.data());
        lock.unlock();
        t_current = {this, which};
        run_guarded(task, "a background task");
        task = nullptr;  // the task's captures are released outside the lock
        t_current = {};
        lock.lock();
        --lane->running;
    }
    if (--m_threads == 0) m_all_ended.notify_all();
}

}  // namespace shell
