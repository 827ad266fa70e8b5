#pragma once
// What every service handler shares: reading the call's arguments with errors that name the
// command and key, answering exactly once with a JSON value or an error text, running blocking
// work off the window's thread, and keeping exceptions from crossing into the shell.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "shell/service.h"

namespace shell::services {

using Answer = platform::Result<nlohmann::json>;

class Args {
public:
    Args(std::string_view group, const ServiceCall& call);

    platform::Result<std::string> text(std::string_view key) const;                  // required string
    platform::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    platform::Result<bool> flag(std::string_view key) const;                          // optional; absent or null is false
    platform::Result<std::vector<std::string>> texts(std::string_view key) const;     // required array of strings
    platform::Result<std::uint64_t> id(std::string_view key) const;                   // required unsigned integer
    platform::Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
    const nlohmann::json* find(std::string_view key) const;                 // nullptr when absent or null

    // "plugin:<group>|<command>", for error texts.
    const std::string& key() const { return m_key; }
    platform::Error error(std::string_view what) const;

private:
    std::string m_key;
    const nlohmann::json& m_args;
};

// Sends the answer (its texts encoded as Responder::encode does).
void send(const Responder& responder, const Answer& answer);

// Runs `work` at once on the calling thread and answers with its result. Exceptions become errors.
void answer_now(ServiceCall& call, const std::function<Answer()>& work);

// Runs `work` as a task in `lane` of the async runtime (it may block on disk or network) and
// answers when it ends. Exceptions become errors.
void answer_later(ServiceCall& call, TaskLane lane, std::function<Answer()> work);

// As answer_later, for work whose success is JSON text that needs no encoding (base64 in a
// record, say): it is sent as it stands, without building and dumping a JSON value of it.
void answer_later_raw(ServiceCall& call, TaskLane lane, std::function<platform::Result<std::string>()> work);

// The handler of a granted command that this shell does not implement.
ServiceHandler not_supported(std::string group, std::string command);

// Adds the handlers that answer "not supported" for granted commands the group does not implement.
void add_not_supported(ServiceGroup& group, std::initializer_list<const char*> commands);

// The system's description of an error code, with its number.
std::string os_error_text(const std::error_code& ec);

}  // namespace shell::services
