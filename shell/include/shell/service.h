#pragma once
// Service groups: the shell's built-in command groups that the page addresses as
// "plugin:<group>|<command>". Every call is checked against the capability list before its
// handler runs; the handler receives the scope values of the grants that matched.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"

namespace shell {

// Scope values that apply to one call: those of the matching grants' command scopes plus the
// group's global scope. Each value is a JSON record ({"url": ...} or {"path": ...}) or, for
// files, a bare pattern text, exactly as the capability list holds it.
struct CallScopes {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// The shell's base folders, used to expand $HOME, $APPDATA, $DOWNLOAD and $TEMP.
struct BaseDirs {
    std::filesystem::path home;
    std::filesystem::path app_data;   // the application-data folder for the identifier
    std::filesystem::path download;
    std::filesystem::path temp;
};

// What the shell offers a handler besides the call itself. Handlers are called on the GTK main
// thread and must not block it: long work goes to env->app().spawn() in its lane, and the
// Responder may be answered from any thread.
class ServiceEnv {
public:
    virtual ~ServiceEnv() = default;
    virtual AppHandle& app() = 0;
    virtual const BaseDirs& dirs() const = 0;
    virtual const nlohmann::json& app_info() const = 0;  // name, version, identifier, bundle type
};

struct ServiceCall {
    std::string command;  // the part after "|", e.g. "exists"
    nlohmann::json args;  // the argument object
    CallScopes scopes;
    ServiceEnv* env = nullptr;
    Responder responder;
};

using ServiceHandler = std::function<void(ServiceCall&)>;

struct ServiceGroup {
    std::string name;                                 // "fs", "http", "dialog", ...
    std::map<std::string, ServiceHandler> commands;  // an unknown command gets the shell's error
    // Script run in the page at document start after the bridge script (may be empty). It
    // reaches the shell through window.__TESSALY_IPC__.
    std::string page_script = {};
};

}  // namespace shell
