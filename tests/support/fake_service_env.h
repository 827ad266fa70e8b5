#pragma once
// A stand-in for what the shell gives a service handler, and a helper that calls one command of
// a group through the capability check and waits for its one answer.

#include <chrono>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/capabilities.h"
#include "shell/service.h"
#include "support/fake_app.h"

namespace tltest {

class FakeServiceEnv : public shell::ServiceEnv {
public:
    shell::AppHandle& app() override { return m_app; }
    const shell::BaseDirs& dirs() const override { return base_dirs; }
    const nlohmann::json& app_info() const override { return info; }

    shell::BaseDirs base_dirs;
    nlohmann::json info = nlohmann::json::object();

private:
    FakeApp m_app;
};

struct ServiceAnswer {
    bool ok = false;
    nlohmann::json value;  // the answer, or the error text as a JSON string
    std::string error() const { return ok || !value.is_string() ? std::string() : value.get<std::string>(); }
};

// Starts the call and gives its answer to come; see call_service.
std::future<ServiceAnswer> start_service(const shell::ServiceGroup& group, const std::string& command,
                                         nlohmann::json args, FakeServiceEnv& env, const shell::CapabilitySet& caps);

// Checks "plugin:<group>|<command>" against `caps` as the window "main" on the shell's own page,
// then runs the group's handler; a refused check or an unknown command answers as the shell does.
ServiceAnswer call_service(const shell::ServiceGroup& group, const std::string& command, nlohmann::json args,
                           FakeServiceEnv& env, const shell::CapabilitySet& caps,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tltest
