// The task runtime: thousands of waiting tasks keep the thread count bounded and never delay a
// task of another lane, every queued task runs exactly once, a task that waits for another never
// deadlocks, and idle workers are reused and end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "task_pool.h"

namespace {

using namespace std::chrono_literals;
using shell::TaskLane;
using shell::TaskPool;

// A small multiple of the cores, whatever the pool's own limits say. The lanes keep a few
// workers each however few the cores (fourteen in all on two), so a machine counts as four cores
// at least.
std::size_t thread_bound() { return 4 * std::max(4u, std::thread::hardware_concurrency()); }

std::size_t process_threads() {
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
}

// A gate the tasks wait at, and counters they raise, with bounded waits on them.
class Gate {
public:
    void wait_open() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_open; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void note() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    bool wait_count(std::size_t n, std::chrono::milliseconds limit = 30s) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_count >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    std::size_t m_count = 0;
};

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

TaskPool::Limits limits_of(std::size_t each) {
    TaskPool::Limits l{};
    l.fill(each);
    return l;
}

TEST(TaskPool, ThousandsOfWaitingTasksKeepTheThreadsBoundedAndDelayNoOtherLane) {
    constexpr std::size_t flood = 2000;
    std::size_t before = process_threads();
    Gate stalled, quick;
    std::vector<std::atomic<int>> runs(flood);
    {
        TaskPool pool;
        // Opened before the pool ends even when an assertion leaves early, so the pool's end
        // never waits for ever.
        struct Release {
            Gate& gate;
            ~Release() { gate.open(); }
        } release{stalled};
        auto limits = TaskPool::default_limits(std::thread::hardware_concurrency());
        auto network = limits[static_cast<std::size_t>(TaskLane::network)];
        for (std::size_t i = 0; i < flood; ++i)
            pool.spawn(TaskLane::network, [&, i] {
                ++runs[i];
                stalled.note();
                stalled.wait_open();
            });
        ASSERT_TRUE(stalled.wait_count(network));
        EXPECT_LE(process_threads(), before + thread_bound());
        EXPECT_LE(pool.max_threads(), thread_bound());
        // Each other lane answers while the flooded one is full.
        for (auto lane : {TaskLane::quick, TaskLane::delayed, TaskLane::files, TaskLane::lengthy})
            pool.spawn(lane, [&] { quick.note(); });
        EXPECT_TRUE(quick.wait_count(4));
        EXPECT_EQ(stalled.count(), network) << "the flooded lane held more workers than its limit";
        EXPECT_LE(process_threads(), before + thread_bound());
        stalled.open();
        ASSERT_TRUE(stalled.wait_count(flood));
        EXPECT_LE(process_threads(), before + thread_bound());
    }
    for (std::size_t i = 0; i < flood; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST(TaskPool, TasksOfOneLaneStartInTheOrderPosted) {
    TaskPool pool(limits_of(1), 10s);
    Gate first, done;
    std::vector<int> order;  // written only by the lane's one worker
    pool.spawn(TaskLane::files, [&] { first.wait_open(); });
    for (int i = 0; i < 50; ++i)
        pool.spawn(TaskLane::files, [&, i] {
            order.push_back(i);
            done.note();
        });
    first.open();
    ASSERT_TRUE(done.wait_count(50));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(TaskPool, ATaskWaitingForAnotherNeverDeadlocks) {
    // Every worker of the lane waits for work it posted into the same lane; then a task of one
    // lane waits for one of another lane whose only worker is busy for a while.
    TaskPool pool(limits_of(2), 10s);
    Gate done;
    auto wait_for_child = [&](TaskLane child_lane) {
        std::mutex m;
        std::condition_variable cv;
        bool child_done = false;
        pool.spawn(child_lane, [&] {
            std::lock_guard lock(m);
            child_done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return child_done; });
        done.note();
    };
    for (int i = 0; i < 6; ++i) pool.spawn(TaskLane::network, [&] { wait_for_child(TaskLane::network); });
    EXPECT_TRUE(done.wait_count(6));

    Gate busy;
    pool.spawn(TaskLane::lengthy, [&] { busy.wait_open(); });
    pool.spawn(TaskLane::lengthy, [&] { busy.wait_open(); });
    pool.spawn(TaskLane::quick, [&] { wait_for_child(TaskLane::lengthy); });
    busy.open();
    EXPECT_TRUE(done.wait_count(7));
}

TEST(TaskPool, QueuedTasksRunBeforeThePoolEnds) {
    std::atomic<int> ran{0};
    {
        TaskPool pool(limits_of(1), 10s);
        Gate first;
        pool.spawn(TaskLane::quick, [&] { first.wait_open(); });
        for (int i = 0; i < 100; ++i) pool.spawn(TaskLane::quick, [&] { ++ran; });
        first.open();
    }
    EXPECT_EQ(ran.load(), 100);
}

// What a task throws (no memory, a library's error over a text from outside) ends that task, not
// the launcher: the call it held is answered, and the worker serves the next task.
TEST(TaskPool, ATaskThatThrowsAnswersItsCallAndThePoolGoesOn) {
    TaskPool pool(limits_of(1), 10s);
    Gate done;
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> answers;
    for (int kind = 0; kind < 2; ++kind) {
        shell::Responder call([&](bool ok, std::string json) {
            {
                std::lock_guard lock(mutex);
                answers.emplace_back(ok, std::move(json));
            }
            done.note();
        });
        pool.spawn(TaskLane::quick, [call, kind] {
            if (kind == 0) throw std::runtime_error("invalid UTF-8 byte at index 66: 0xFF");
            throw 42;
        });
    }
    ASSERT_TRUE(done.wait_count(2));
    pool.spawn(TaskLane::quick, [&] { done.note(); });
    EXPECT_TRUE(done.wait_count(3)) << "the worker went on";
    std::lock_guard lock(mutex);
    for (const auto& [ok, json] : answers) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(json, R"("command ended without an answer")");
    }
}

TEST(TaskPool, IdleWorkersAreReusedAndEndAfterLingering) {
    TaskPool pool(200ms);
    Gate done;
    for (std::size_t i = 0; i < 20; ++i) {
        // Alternating lanes: one idle worker serves any lane.
        pool.spawn(i % 2 == 0 ? TaskLane::files : TaskLane::network, [&] { done.note(); });
        ASSERT_TRUE(done.wait_count(i + 1));
        // A finished worker waits for the next task instead of a new thread starting.
        ASSERT_TRUE(eventually([&] { return pool.threads() <= 1; }));
    }
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
    pool.spawn(TaskLane::quick, [&] { done.note(); });
    EXPECT_TRUE(done.wait_count(21));
}

}  // namespace
