#pragma once
// What the back end sees of the application: events to the page, background tasks, the exit
// request, and the one-shot answer of a page command. Nothing here depends on GTK, so the
// back end and its tests build and run without a window.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace shell {

// What a task spends its time on, which decides the workers it shares. Each lane holds at most a
// fixed number of workers and queues the rest of its tasks, so thousands of page calls waiting in
// one lane neither grow the thread count nor delay a task of another lane.
enum class TaskLane {
    quick,    // moments of work that wait on nothing outside: a flag, a stat, starting a task
    delayed,  // a fixed short wait, a fraction of a second
    files,    // the local disk and the CPU: reading, writing, encoding a body
    network,  // a server's answer
    lengthy,  // minutes of work: a download, an extraction, an update run
};

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends the event `name` with a JSON payload (already serialised) to every page.
    // Callable from any thread; events sent from one thread arrive in the order sent.
    virtual platform::Result<void> emit(std::string_view name, std::string payload_json) = 0;

    // Runs `task` on the async task runtime's worker threads, in `lane`. A task may block for as
    // long as its lane says (an extraction, a sleep): it delays only the tasks queued behind it
    // in a full lane, never those of another lane nor the at-once commands.
    virtual void spawn(TaskLane lane, std::function<void()> task) = 0;

    // Asks the event loop to end the application with `code`. When the request cannot be
    // delivered the process ends at once with that code.
    virtual void request_exit(int code) = 0;
};

// The one answer of a page command. Exactly one of resolve/reject takes effect; later calls
// are ignored. A Responder whose last copy is dropped without an answer rejects, so a page call
// never waits forever. Safe to answer from any thread.
class Responder {
public:
    using Sink = std::function<void(bool ok, std::string json)>;

    Responder() = default;
    explicit Responder(Sink sink) : m_state(std::make_shared<State>(std::move(sink))) {}

    void resolve(const nlohmann::json& value) const { answer(true, encode(value)); }
    // `json_text` must already be valid JSON in UTF-8 (it is sent as it stands).
    void resolve_raw(std::string json_text) const { answer(true, std::move(json_text)); }
    // The error travels as a JSON string holding the text.
    void reject(std::string_view text) const { answer(false, encode(nlohmann::json(std::string(text)))); }

    // The JSON text of every answer, made in this one place. A text from outside (a server's
    // header, a file name, an error that quotes either) may hold bytes that are not UTF-8: they
    // are written as U+FFFD rather than failing, so no such byte can keep a call from its answer.
    static std::string encode(const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    bool answered() const { return m_state && m_state->done.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State() {
            if (!done.exchange(true) && sink) sink(false, nlohmann::json("command ended without an answer").dump());
        }
        Sink sink;
        std::atomic<bool> done{false};
    };
    void answer(bool ok, std::string json) const {
        if (m_state && !m_state->done.exchange(true) && m_state->sink) m_state->sink(ok, std::move(json));
    }
    std::shared_ptr<State> m_state;
};

// A page command addressed to the program's own handler (not to a service group).
struct CommandCall {
    std::string name;        // exactly as the page sent it
    nlohmann::json args;     // the argument object; an empty object when the page sent none
    AppHandle* app = nullptr;  // lives for the whole process
    Responder responder;
};

// The program's handler: true when it knows the name (the call is then answered or handed to a
// task), false otherwise (the shell answers "Command <name> not found").
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace shell
