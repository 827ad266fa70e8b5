#include "support/fake_service_env.h"

#include <future>

namespace tltest {

ServiceAnswer call_service(const shell::ServiceGroup& group, const std::string& command, nlohmann::json args,
                           FakeServiceEnv& env, const shell::CapabilitySet& caps, std::chrono::milliseconds timeout) {
    auto scopes = shell::check_call(caps, "plugin:" + group.name + "|" + command, "main", "main", true);
    if (!scopes) return {false, scopes.error()};
    auto handler = group.commands.find(command);
    if (handler == group.commands.end()) return {false, "unknown command " + command};

    auto promise = std::make_shared<std::promise<ServiceAnswer>>();
    auto future = promise->get_future();
    shell::ServiceCall call{command, std::move(args), *scopes, &env,
                            shell::Responder([promise](bool ok, std::string json) {
                                promise->set_value({ok, nlohmann::json::parse(json)});
                            })};
    handler->second(call);
    call.responder = {};  // the handler keeps its own copy while it works
    if (future.wait_for(timeout) != std::future_status::ready) return {false, "no answer within the time limit"};
    return future.get();
}

}  // namespace tltest
