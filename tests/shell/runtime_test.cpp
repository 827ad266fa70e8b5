// The task runtime and the main-thread dispatch: a blocked task never delays another, idle
// workers are reused and end, and closures posted from one thread run in the order posted.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include "main_thread.h"
#include "task_pool.h"

namespace {

using namespace std::chrono_literals;

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

TEST(TaskPool, BlockedAndSleepingTasksNeverDelayAnother) {
    shell::TaskPool pool;
    std::latch release(1);
    std::atomic<int> blocked{0};
    for (int i = 0; i < 40; ++i)
        pool.spawn([&] {
            ++blocked;
            release.wait();
        });
    ASSERT_TRUE(eventually([&] { return blocked == 40; }));
    std::atomic<bool> quick{false};
    pool.spawn([&] { quick = true; });
    EXPECT_TRUE(eventually([&] { return quick.load(); }));
    release.count_down();
}

TEST(TaskPool, IdleWorkersAreReusedAndEndAfterLingering) {
    shell::TaskPool pool(200ms);
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> done{false};
        pool.spawn([&] { done = true; });
        ASSERT_TRUE(eventually([&] { return done.load(); }));
        // A finished worker waits for the next task instead of a new thread starting.
        ASSERT_TRUE(eventually([&] { return pool.threads() <= 1; }));
    }
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
    std::atomic<bool> later{false};
    pool.spawn([&] { later = true; });
    EXPECT_TRUE(eventually([&] { return later.load(); }));
}

TEST(MainDispatcher, ClosuresFromOneThreadRunInTheOrderPosted) {
    GMainContext* context = g_main_context_new();
    std::map<int, std::vector<int>> seen;  // touched only by the context's thread
    int total = 0;
    {
        shell::MainDispatcher main(context);
        constexpr int threads = 4, per_thread = 500;
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i)
                    main.post([&, t, i] {
                        seen[t].push_back(i);
                        ++total;
                    });
            });
        auto end = std::chrono::steady_clock::now() + 10s;
        while (total < threads * per_thread && std::chrono::steady_clock::now() < end)
            g_main_context_iteration(context, FALSE);
        for (auto& s : senders) s.join();
        while (g_main_context_iteration(context, FALSE)) {}
        ASSERT_EQ(total, threads * per_thread);
        for (auto& [t, order] : seen) {
            ASSERT_EQ(order.size(), static_cast<std::size_t>(per_thread)) << t;
            for (int i = 0; i < per_thread; ++i) ASSERT_EQ(order[i], i) << "thread " << t;
        }
    }
    g_main_context_unref(context);
}

}  // namespace
