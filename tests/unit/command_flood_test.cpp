// The dispatcher on the real task runtime: thousands of page calls waiting on a server that never
// answers keep the thread count bounded, a pause, a cancel and a stat made meanwhile answer at
// once, and every waiting call is answered exactly once when the server goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "lib/app/dispatcher.h"
#include "support/download_env.h"
#include "support/loopback_socket.h"
#include "support/thread_count.h"
#include "task_pool.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A small multiple of the cores, whatever the pool's own limits say.
std::size_t thread_bound() { return 4 * std::max(2u, std::thread::hardware_concurrency()); }

class PoolApp : public shell::AppHandle {
public:
    platform::Result<void> emit(std::string_view, std::string) override { return {}; }
    void spawn(shell::TaskLane lane, std::function<void()> task) override { pool.spawn(lane, std::move(task)); }
    void request_exit(int) override {}
    shell::TaskPool pool;
};

// A loopback port that takes connections into its backlog and never answers them; closing it
// resets them all.
class SilentServer {
public:
    int port() const { return m_socket.port(); }
    void close() { m_socket.close(); }

private:
    tltest::LoopbackSocket m_socket = tltest::LoopbackSocket::listen(4096);
};

std::future<std::pair<bool, std::string>> send(PoolApp& app, const std::string& name, json args) {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    shell::CommandCall call{name, std::move(args), &app, shell::Responder([promise](bool ok, std::string text) {
                                promise->set_value({ok, std::move(text)});
                            })};
    EXPECT_TRUE(tl::dispatch_command(call)) << name;
    return future;
}

TEST(CommandFlood, SlowCallsQueueWithoutThreadsAndFastCallsAnswerMeanwhile) {
    constexpr std::size_t flood = 2000;
    tltest::DownloadEnv stage;
    stage.serve("small.bin", "12345");
    std::string file = (stage.srv() / "small.bin").string();
    std::size_t before = tltest::thread_count();
    SilentServer server;
    std::string list_url = "http://127.0.0.1:" + std::to_string(server.port()) + "/list.json";
    std::vector<std::atomic<int>> answers(flood);
    std::atomic<std::size_t> answered{0};
    {
        PoolApp app;
        for (std::size_t i = 0; i < flood; ++i) {
            shell::CommandCall call{"check_game_update", {{"gameId", "valdrune"}, {"manifestUrl", list_url}}, &app,
                                    shell::Responder([&, i](bool, std::string) {
                                        ++answers[i];
                                        ++answered;
                                    })};
            ASSERT_TRUE(tl::dispatch_command(call));
        }
        EXPECT_LE(tltest::thread_count(), before + thread_bound());

        auto size = send(app, "get_file_size", {{"path", file}});
        auto pause = send(app, "pause_download", json::object());
        auto cancel = send(app, "cancel_extraction", json::object());
        ASSERT_EQ(size.wait_for(10s), std::future_status::ready);
        auto [size_ok, size_json] = size.get();
        EXPECT_TRUE(size_ok && json::parse(size_json).value("size", 0) == 5) << size_json;
        ASSERT_EQ(pause.wait_for(10s), std::future_status::ready);
        ASSERT_EQ(cancel.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(cancel.get().second, "\"Cancelamento solicitado\"");
        EXPECT_EQ(answered.load(), 0u) << "the silent server answered";
        EXPECT_LE(tltest::thread_count(), before + thread_bound());

        server.close();
        auto until = std::chrono::steady_clock::now() + 120s;
        while (answered.load() < flood && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        EXPECT_LE(tltest::thread_count(), before + thread_bound());
    }
    ASSERT_EQ(answered.load(), flood);
    for (std::size_t i = 0; i < flood; ++i) ASSERT_EQ(answers[i].load(), 1) << "call " << i;
}

}  // namespace
