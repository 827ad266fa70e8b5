#include "task_pool.h"

#include <thread>

#include "guarded.h"

namespace shell {

TaskPool::TaskPool(std::chrono::milliseconds linger) : m_linger(linger) {}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_all_ended.wait(lock, [&] { return m_threads == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Idle workers are those waiting right now; each queued task needs one of its own.
    if (m_idle >= m_queue.size()) {
        m_wake.notify_one();
        return;
    }
    ++m_threads;
    std::thread([this] { work(); }).detach();
}

std::size_t TaskPool::threads() const {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

void TaskPool::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping) break;
            ++m_idle;
            m_wake.wait_for(lock, m_linger, [&] { return !m_queue.empty() || m_stopping; });
            --m_idle;
            if (m_queue.empty()) break;  // lingered without work, or stopping
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        run_guarded(task, "a background task");
        task = nullptr;  // the task's captures are released outside the lock
        lock.lock();
    }
    if (--m_threads == 0) m_all_ended.notify_all();
}

}  // namespace shell
