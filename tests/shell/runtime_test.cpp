// The main-thread dispatch: closures posted from one thread run in the order posted. (The task
// runtime is window-free and tested in tests/unit/shell/task_pool_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "main_thread.h"

namespace {

using namespace std::chrono_literals;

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
