/*
 * Acts as the application for tests. Events, task lanes, threads and the exit code all sit behind
 * one mutex. Each emit wakes the condition variable that wait_for sleeps on. call_command sends a
 * command through the dispatcher and blocks on a future that the command's responder fills.
 */
#include "support/fake_app.h"

#include <future>

#include "lib/app/dispatcher.h"

namespace tltest {

// A joinable std::thread that is destroyed ends the program, so every task is joined here.
FakeApp::~FakeApp() { join_tasks(); }

platform::Result<void> FakeApp::emit(std::string_view name, std::string payload_json) {
    // The payload is parsed before the lock is taken, so text that is not JSON throws and nothing
    // is recorded.
    Event e{std::string(name), nlohmann::json::parse(payload_json), payload_json};
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    // All waiters are woken, so each wait_for checks its own predicate against the new event.
    m_cv.notify_all();
    return {};
}

void FakeApp::spawn(shell::TaskLane lane, std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_lanes.push_back(lane);
    // The task starts running at once on its own thread; the lane is only noted.
    m_threads.emplace_back(std::move(task));
}

std::size_t FakeApp::tasks_spawned() const {
    std::lock_guard lock(m_mutex);
    return m_lanes.size();
}

std::vector<shell::TaskLane> FakeApp::lanes_spawned() const {
    std::lock_guard lock(m_mutex);
    return m_lanes;
}

void FakeApp::request_exit(int code) {
    std::lock_guard lock(m_mutex);
    m_exit = code;
}

std::vector<Event> FakeApp::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<Event> FakeApp::events_named(std::string_view name) const {
    std::vector<Event> out;
    for (auto& e : events())
        if (e.name == name) out.push_back(e);
    return out;
}

std::optional<int> FakeApp::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit;
}

bool FakeApp::wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate runs under the lock on the live list, and the result is its value when the
    // wait ends, whether it held or the timeout passed.
    return m_cv.wait_for(lock, timeout, [&] { return pred(m_events); });
}

// Tasks may spawn more tasks while they are being joined. The list is swapped out under the lock
// and joined outside it, and the loop repeats until a pass finds no new threads.
void FakeApp::join_tasks() {
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        if (threads.empty()) return;
        for (auto& t : threads) t.join();
    }
}

Answer call_command(FakeApp& app, const std::string& name, nlohmann::json args, std::chrono::milliseconds timeout) {
    // The promise is shared so the responder can outlive this call if the answer comes after the
    // timeout.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    shell::CommandCall call{name, std::move(args), &app,
                            shell::Responder([promise](bool ok, std::string json) {
                                promise->set_value({ok, std::move(json)});
                            })};
    Answer a;
    a.handled = tl::dispatch_command(call);
    // When the dispatcher does not handle the command, there is no answer to wait for.
    if (!a.handled) return a;
    if (future.wait_for(timeout) != std::future_status::ready) {
        a.json = "\"(no answer within the timeout)\"";
        return a;
    }
    auto [ok, json] = future.get();
    a.ok = ok;
    a.json = std::move(json);
    return a;
}

}  // namespace tltest
