// The built-in "path" group: base folders and the text operations of paths.
#include "platform/paths.h"
#include "services/path_text.h"
#include "services/service_call.h"
#include "shell/services.h"

namespace shell {

namespace {

using services::Answer;
using services::Args;

// One argument in (read with `read`, e.g. &Args::text for "path"), one value out.
template <typename Read, typename F>
ServiceHandler on_arg(const char* key, Read read, F op) {
    // key is kept as a pointer, so it must outlive the handler. Each caller shown passes a
    // literal.
    return [key, read, op](ServiceCall& call) {
        services::answer_now(call, [&]() -> Answer {
            Args args("path", call);
            // Calls the chosen reader through a member pointer. Its result type decides which
            // argument type op receives.
            auto value = (args.*read)(key);
            if (!value) return platform::Error{value.error()};
            // op's result becomes the answer as it stands: path texts, or a boolean for
            // is_absolute.
            return nlohmann::json(op(*value));
        });
    };
}

template <typename F>
ServiceHandler on_path(F op) {
    return on_arg("path", &Args::text, op);
}

template <typename F>
ServiceHandler on_paths(F op) {
    return on_arg("paths", &Args::texts, op);
}

}  // namespace

ServiceGroup path_service() {
    ServiceGroup g{"path", {}};
    g.commands["resolve_directory"] = [](ServiceCall& call) {
        services::answer_now(call, [&]() -> Answer {
            Args args("path", call);
            auto which = args.text("directory");
            if (!which) return platform::Error{which.error()};
            const BaseDirs& d = call.env->dirs();
            // Names must match exactly, so "AppData" or "Home" falls through to the
            // unknown-directory error.
            const std::filesystem::path* dir = *which == "appData"    ? &d.app_data
                                               : *which == "home"     ? &d.home
                                               : *which == "download" ? &d.download
                                               : *which == "temp"     ? &d.temp
                                                                      : nullptr;
            if (dir == nullptr) return args.error("unknown directory " + *which);
            // A known folder the system did not provide is refused rather than answered as empty
            // text.
            if (dir->empty()) return args.error("the " + *which + " folder is not known on this system");
            return nlohmann::json(platform::to_text(*dir));
        });
    };
    // join and resolve read the "paths" list. The other commands below read a single "path".
    g.commands["join"] = on_paths([](const std::vector<std::string>& p) { return services::path_join(p); });
    g.commands["resolve"] = on_paths([](const std::vector<std::string>& p) { return services::path_resolve(p); });
    g.commands["normalize"] = on_path([](const std::string& p) { return services::path_normalize(p); });
    g.commands["dirname"] = on_path([](const std::string& p) { return services::path_dirname(p); });
    g.commands["extname"] = on_path([](const std::string& p) { return services::path_extname(p); });
    g.commands["is_absolute"] = on_path([](const std::string& p) { return services::path_is_absolute(p); });
    g.commands["basename"] = [](ServiceCall& call) {
        services::answer_now(call, [&]() -> Answer {
            Args args("path", call);
            auto path = args.text("path");
            if (!path) return platform::Error{path.error()};
            auto ext = args.optional_text("ext");
            if (!ext) return platform::Error{ext.error()};
            // A missing ext is passed as empty text, so it behaves the same as an explicit empty
            // ext.
            return nlohmann::json(services::path_basename(*path, ext->value_or("")));
        });
    };
    return g;
}

}  // namespace shell
