/*
 * Runs one command of a service group the way the shell would. The capability check comes first,
 * then the handler lookup, then the handler gets a call whose responder fills a shared promise.
 * call_service waits on that promise's future, with a time limit.
 */
#include "support/fake_service_env.h"

namespace tltest {

std::future<ServiceAnswer> start_service(const shell::ServiceGroup& group, const std::string& command,
                                         nlohmann::json args, FakeServiceEnv& env, const shell::CapabilitySet& caps) {
    auto promise = std::make_shared<std::promise<ServiceAnswer>>();
    auto future = promise->get_future();
    auto scopes = shell::check_call(caps, "plugin:" + group.name + "|" + command, "main", "main", true);
    if (!scopes) {
        // A refused check answers at once with the check's error text, and the handler is never
        // run.
        promise->set_value({false, scopes.error()});
        return future;
    }
    auto handler = group.commands.find(command);
    if (handler == group.commands.end()) {
        promise->set_value({false, "unknown command " + command});
        return future;
    }
    shell::ServiceCall call{command, std::move(args), *scopes, &env,
                            shell::Responder([promise](bool ok, std::string json) {
                                // The responder parses the answer's JSON text; an error arrives as
                                // a JSON string.
                                promise->set_value({ok, nlohmann::json::parse(json)});
                            })};
    handler->second(call);
    return future;  // the handler keeps its own copy of the responder while it works
}

ServiceAnswer call_service(const shell::ServiceGroup& group, const std::string& command, nlohmann::json args,
                           FakeServiceEnv& env, const shell::CapabilitySet& caps, std::chrono::milliseconds timeout) {
    auto future = start_service(group, command, std::move(args), env, caps);
    // A timeout gives ok false with a text, so ServiceAnswer::error reports it like any other
    // failure.
    if (future.wait_for(timeout) != std::future_status::ready) return {false, "no answer within the time limit"};
    return future.get();
}

}  // namespace tltest
