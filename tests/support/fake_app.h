#pragma once
// A stand-in for the application: records events, runs tasks on threads of their own (noting
// each one's lane), and records exit requests. Used by every back-end test that needs an AppHandle.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"

namespace tltest {

struct Event {
    std::string name;
    nlohmann::json payload;
    std::string raw;  // the payload exactly as serialised
};

class FakeApp : public shell::AppHandle {
public:
    ~FakeApp() override;

    platform::Result<void> emit(std::string_view name, std::string payload_json) override;
    void spawn(shell::TaskLane lane, std::function<void()> task) override;
    void request_exit(int code) override;

    std::vector<Event> events() const;
    std::vector<Event> events_named(std::string_view name) const;
    std::optional<int> exit_code() const;

    // Waits until `pred(events())` holds or the timeout passes; gives whether it held.
    bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until every spawned task has ended.
    void join_tasks();
    // How many tasks were handed to the runtime so far.
    std::size_t tasks_spawned() const;
    // The lanes of the tasks handed over so far, in order.
    std::vector<shell::TaskLane> lanes_spawned() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Event> m_events;
    std::optional<int> m_exit;
    std::vector<std::thread> m_threads;
    std::vector<shell::TaskLane> m_lanes;
};

// Calls a command through the dispatcher and waits for its one answer.
struct Answer {
    bool handled = false;
    bool ok = false;
    std::string json;  // the answer's JSON text (an error is a JSON string)
    nlohmann::json value() const { return nlohmann::json::parse(json); }
    std::string error() const { return value().get<std::string>(); }
};
Answer call_command(FakeApp& app, const std::string& name, nlohmann::json args = nlohmann::json::object(),
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tltest
