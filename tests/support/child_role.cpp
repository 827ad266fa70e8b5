#include "support/child_role.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/scoped_env.h"

namespace tltest {
namespace {

constexpr const char* role_variable = "TLTEST_CHILD_ROLE";
constexpr const char* args_variable = "TLTEST_CHILD_ARGS";

std::map<std::string, ChildRole>& roles() {
    static std::map<std::string, ChildRole> registered;
    return registered;
}

// Set up once the program has started, before the first test: in a child it plays the role and
// ends the program; in the test's own run it does nothing.
class RoleDispatch : public testing::Environment {
public:
    void SetUp() override {
        auto name = platform::env_text(role_variable);
        if (!name) return;
        auto role = roles().find(*name);
        if (role == roles().end()) {
            std::fprintf(stderr, "no child role \"%s\" in this program\n", name->c_str());
            std::fflush(nullptr);
            std::_Exit(2);
        }
        role->second(nlohmann::json::parse(platform::env_text(args_variable).value_or("null")));
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

}  // namespace

bool register_child_role(const std::string& name, ChildRole role) {
    if (roles().empty()) testing::AddGlobalTestEnvironment(new RoleDispatch);  // gtest owns it
    roles().emplace(name, role);
    return true;
}

std::unique_ptr<KillableProcess> start_in_child_role(const std::string& name, const nlohmann::json& args,
                                                     const std::filesystem::path& output) {
    auto exe = platform::current_exe();
    if (!exe) platform::fatal("start_in_child_role: " + exe.error());
    // The environment variables reach only the child: they are put back before the call returns.
    ScopedEnv role(role_variable, name);
    ScopedEnv with(args_variable, args.dump());
    // Some test must be selected for the environment, and so the role, to be set up: this one.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    return std::make_unique<KillableProcess>(*exe, std::vector<std::string>{filter}, output);
}

}  // namespace tltest
