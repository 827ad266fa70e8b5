/*
 * Gives service handlers typed, checked access to a call's JSON arguments and one way to answer.
 * Args holds a reference to the call's arguments and prefixes every error with
 * "plugin:<group>|<command>"; each typed reader starts from find. Work given to answer_now,
 * answer_later or answer_later_raw runs through guarded, so an exception becomes an error answer.
 * send then either resolves or rejects the call's responder.
 */
#include "services/service_call.h"

#include <exception>

#include "platform/process.h"

namespace shell::services {

Args::Args(std::string_view group, const ServiceCall& call)
    : m_key("plugin:" + std::string(group) + "|" + call.command), m_args(call.args) {}

platform::Error Args::error(std::string_view what) const { return platform::err(m_key + ": " + std::string(what)); }

const nlohmann::json* Args::find(std::string_view key) const {
    // When the arguments are not a JSON object, every key reads as absent.
    if (!m_args.is_object()) return nullptr;
    auto it = m_args.find(key);
    if (it == m_args.end() || it->is_null()) return nullptr;
    return &*it;
}

platform::Result<std::string> Args::text(std::string_view key) const {
    const auto* v = find(key);
    if (v == nullptr) return error("missing required key " + std::string(key));
    if (!v->is_string()) return error("key " + std::string(key) + " must be a string");
    return v->get<std::string>();
}

platform::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
    // Absent or null gives an empty optional, but a value that is present with the wrong type is
    // still an error.
    if (find(key) == nullptr) return std::optional<std::string>{};
    auto t = text(key);
    if (!t) return platform::Error{t.error()};
    return std::optional<std::string>(std::move(*t));
}

platform::Result<bool> Args::flag(std::string_view key) const {
    const auto* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return error("key " + std::string(key) + " must be true or false");
    return v->get<bool>();
}

platform::Result<std::vector<std::string>> Args::texts(std::string_view key) const {
    const auto* v = find(key);
    if (v == nullptr) return error("missing required key " + std::string(key));
    if (!v->is_array()) return error("key " + std::string(key) + " must be a list of strings");
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // One item that is not a string fails the whole list.
        if (!item.is_string()) return error("key " + std::string(key) + " must be a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

platform::Result<std::uint64_t> Args::id(std::string_view key) const {
    const auto* v = find(key);
    if (v == nullptr) return error("missing required key " + std::string(key));
    // A parsed page value from 0 up is unsigned; one built in code may be a signed integer.
    bool whole = v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0);
    if (!whole) return error("key " + std::string(key) + " must be a whole number from 0");
    return v->get<std::uint64_t>();
}

platform::Result<std::optional<std::uint64_t>> Args::optional_count(std::string_view key) const {
    if (find(key) == nullptr) return std::optional<std::uint64_t>{};
    auto n = id(key);
    if (!n) return platform::Error{n.error()};
    return std::optional<std::uint64_t>(*n);
}

void send(const Responder& responder, const Answer& answer) {
    if (!answer.ok()) {
        responder.reject(answer.error());
        return;
    }
    responder.resolve(answer.value());
}

namespace {
template <typename T>
platform::Result<T> guarded(const std::function<platform::Result<T>()>& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        // The call is still answered, with the exception's text as its error.
        return platform::err(std::string("internal error: ") + e.what());
    } catch (...) {
        return platform::err("internal error");
    }
}
}  // namespace

void answer_now(ServiceCall& call, const std::function<Answer()>& work) { send(call.responder, guarded(work)); }

void answer_later(ServiceCall& call, TaskLane lane, std::function<Answer()> work) {
    // The responder is copied, so the task can answer without holding a reference to call.
    Responder responder = call.responder;
    call.env->app().spawn(lane, [responder, work = std::move(work)] { send(responder, guarded(work)); });
}

void answer_later_raw(ServiceCall& call, TaskLane lane, std::function<platform::Result<std::string>()> work) {
    Responder responder = call.responder;
    call.env->app().spawn(lane, [responder, work = std::move(work)] {
        auto text = guarded(work);
        // Success text goes out through resolve_raw as it stands; an error is rejected as in send.
        if (text.ok()) responder.resolve_raw(std::move(text.value()));
        else responder.reject(text.error());
    });
}

ServiceHandler not_supported(std::string group, std::string command) {
    std::string text = "plugin:" + group + "|" + command + " is not supported by this shell";
    // The message is built once, and each call to the handler is rejected with it.
    return [text](ServiceCall& call) { call.responder.reject(text); };
}

void add_not_supported(ServiceGroup& group, std::initializer_list<const char*> commands) {
    for (const char* c : commands) group.commands.emplace(c, not_supported(group.name, c));
}

std::string os_error_text(const std::error_code& ec) { return platform::error_code_text(ec); }

}  // namespace shell::services
