// pause_download, resume_download and cancel_download on the process-wide state, and a stress
// run of all of them against a live download.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "launcher/download/download_control.h"
#include "launcher/download/download_state.h"
#include "launcher/download/downloader.h"
#include "launcher/process/process_state.h"
#include "platform/paths.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(DownloadControl, PauseSendsARecordOnlyForAnActiveDownload) {
    tltest::DownloadEnv env;
    tltest::FakeApp app;
    EXPECT_EQ(tltest::call_command(app, "pause_download").json, "null");
    EXPECT_TRUE(tl::PAUSED().get());
    EXPECT_TRUE(app.events().empty());

    tl::DOWNLOAD_STATE().set({true, "valdrune", 1000, 400, 77, "u", "d"});
    tl::pause_download(app);
    tl::pause_download(app);
    auto events = app.events_named("progress");
    ASSERT_EQ(events.size(), 2u);
    for (auto& e : events) {
        EXPECT_EQ(e.raw, R"({"id":"pause","gameId":"valdrune","stage":"paused","progress":0.0,"total":1000.0,)"
                         R"("downloaded":400.0,"speed":0.0,"etaSeconds":0.0})");
    }
    EXPECT_EQ(tltest::call_command(app, "resume_download").json, "null");
    EXPECT_FALSE(tl::PAUSED().get());
    EXPECT_EQ(tltest::call_command(app, "resume_download").json, "null");
    EXPECT_FALSE(tl::PAUSED().get());
    EXPECT_EQ(app.events().size(), 2u);
}

TEST(DownloadControl, CancelWithNothingRunningStillClearsEverything) {
    tltest::DownloadEnv env;
    tltest::FakeApp app;
    tl::DownloadState leftover{true, "valdrune", 10, 5, 1, "u", "d"};
    tl::DOWNLOAD_STATE().set(leftover);
    tl::write_download_state(leftover);
    tl::PAUSED().set(true);
    testing::internal::CaptureStdout();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tltest::call_command(app, "cancel_download").json, "null");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "🛑 Cancelamento de extração solicitado\n");
    auto after = tl::DOWNLOAD_STATE().get();
    EXPECT_FALSE(after.is_active);
    after.is_active = true;
    EXPECT_EQ(after, leftover);  // only the flag changes
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_FALSE(tl::PAUSED().get());
    EXPECT_FALSE(tl::CANCEL().get());
    EXPECT_TRUE(tl::EXTRACTION_CANCELLED.load());
    EXPECT_TRUE(app.events().empty());
}

// A download into the stage's game folder from a server of the test's.
class LiveDownload : public testing::Test {
protected:
    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
    const fs::path dest = env.game() / "valdrune.zip";
};

// A disk that takes its time over the state file's flushes, standing still until the test has
// had its answers: the window's query and the cancel do not wait for it, and once the cancel
// has answered the folder takes a new download.
TEST_F(LiveDownload, ASlowStateFileHoldsUpNeitherTheQueryNorTheCancel) {
    constexpr std::size_t size = 300000;
    env.serve("pkg.zip", tltest::pattern_bytes(size));

    std::mutex gate;
    std::condition_variable moved;
    bool flushing = false, answered = false;
    tl::DOWNLOAD_STATE_FILE().set_hook_for_tests([&] {
        std::unique_lock lock(gate);
        flushing = true;
        moved.notify_all();
        // Bounded, so that a build that waits for the disk fails rather than hangs.
        moved.wait_for(lock, 60s, [&] { return answered; });
        flushing = false;
    });
    auto running = std::async(std::launch::async, [&] {
        return tl::download_file(app, server.url("/pkg.zip?gate=g&gate_at=100000"), platform::to_text(dest),
                                 "valdrune", size);
    });
    // Destroyed before the download's future, which waits for the hook.
    struct HookGone {
        std::function<void()> release;
        ~HookGone() {
            release();
            tl::DOWNLOAD_STATE_FILE().settle();
            tl::DOWNLOAD_STATE_FILE().set_hook_for_tests(nullptr);
        }
    } hook_gone{[&] {
        {
            std::lock_guard lock(gate);
            answered = true;
            moved.notify_all();
        }
        server.open_gate("g");  // a download that a failed check left running ends too
    }};
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(moved.wait_for(lock, 60s, [&] { return flushing; })) << "the state file was never written";
    }
    auto active = json::parse(tl::get_active_download());
    EXPECT_EQ(active["id"], "sync");
    EXPECT_EQ(active["total"], static_cast<double>(size));
    EXPECT_EQ(json::parse(tl::load_download_state())["total_size"], size) << "the record on its way to the disk";
    tl::cancel_download();
    auto again = tl::claim_download(platform::to_text(dest));
    {
        std::lock_guard lock(gate);
        EXPECT_TRUE(flushing) << "the answers waited for the state file's flush";
    }
    hook_gone.release();
    EXPECT_TRUE(again) << again.error();
    EXPECT_EQ(running.get().error(), "Cancelado");
    tl::DOWNLOAD_STATE_FILE().settle();
    EXPECT_FALSE(fs::exists(env.state_file())) << "the cancel's removal lands after the slow write";
    EXPECT_EQ(tl::load_download_state(), "null");
    EXPECT_FALSE(fs::exists(env.game() / "valdrune.zip.partial"));
}

// Several threads pause, resume, cancel and query while a download runs. Run under
// ThreadSanitizer (-DTL_SANITIZE=thread) to check the locking; here it checks that every call
// answers, the download ends one of its two legal ways, and the files agree with the outcome.
TEST_F(LiveDownload, StressPauseResumeCancelAndQueryDuringADownload) {
    constexpr std::size_t size = 3000000;
    env.serve("pkg.zip", tltest::pattern_bytes(size));

    auto running = std::async(std::launch::async, [&] {
        return tl::download_file(app, server.url("/pkg.zip?rate=2000000"), platform::to_text(dest), "valdrune", size);
    });
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        while (!stop) {
            tl::pause_download(app);
            std::this_thread::sleep_for(30ms);
            tl::resume_download();
            std::this_thread::sleep_for(30ms);
        }
    });
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                auto active = json::parse(tl::get_active_download());
                if (!active.is_null()) {
                    EXPECT_EQ(active["id"], "sync");
                    EXPECT_TRUE(active["stage"] == "downloading" || active["stage"] == "paused");
                }
                auto file = json::parse(tl::load_download_state());
                if (!file.is_null()) {
                    EXPECT_EQ(file["downloaded"], 0);
                }
                ++queries;
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ASSERT_TRUE(app.wait_for([](auto& events) { return events.size() >= 3; }));
    workers.emplace_back([&] { tl::cancel_download(); });
    auto r = running.get();
    // A slow machine (or a sanitizer) may end the download before the queries got going; let them
    // run on for a bounded while so the check is about answers, not speed.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         queries.load() <= 10 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(10ms);
    stop = true;
    for (auto& w : workers) w.join();

    EXPECT_GT(queries.load(), 10);
    if (r) {
        EXPECT_EQ(fs::file_size(dest), size);
    } else {
        EXPECT_EQ(r.error(), "Cancelado");
        EXPECT_FALSE(fs::exists(dest));
    }
    EXPECT_FALSE(fs::exists(env.game() / "valdrune.zip.partial"));
    EXPECT_FALSE(fs::exists(env.state_file()));
    EXPECT_FALSE(tl::DOWNLOAD_STATE().get().is_active);
    EXPECT_FALSE(tl::CANCEL().get());
}

}  // namespace
