// The built-in "app" group: what the program is, from its identity.
#include "services/service_call.h"
#include "shell/services.h"

namespace shell {

namespace {
// The version of this shell itself, not of the program it runs.
constexpr const char* shell_version = "1.0.0";

ServiceHandler answer_info(const char* key) {
    return [key](ServiceCall& call) {
        services::answer_now(call, [&]() -> services::Answer {
            const auto& info = call.env->app_info();
            auto it = info.find(key);
            if (it == info.end() || !it->is_string()) return platform::err(std::string("plugin:app: no ") + key + " is known");
            return *it;
        });
    };
}
}  // namespace

ServiceGroup app_service() {
    ServiceGroup g{"app", {}};
    g.commands["name"] = answer_info("name");
    g.commands["version"] = answer_info("version");
    g.commands["identifier"] = answer_info("identifier");
    g.commands["bundle_type"] = answer_info("bundleType");
    g.commands["shell_version"] = [](ServiceCall& call) { call.responder.resolve(shell_version); };
    services::add_not_supported(g, {"register_listener", "remove_listener"});
    return g;
}

}  // namespace shell
