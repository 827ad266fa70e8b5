// The test program started again in a role: the role gets the JSON it was given, runs in the
// test's working folder and environment, writes its output to the named file, and the role's
// variables never stay in the test's own environment. An unknown role ends the child with a
// line that names it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/environment.h"
#include "platform/paths.h"
#include "support/child_role.h"
#include "support/download_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Writes what it was given and what it finds around it to the file "report" names.
void report(const json& args) {
    json found = {{"args", args},
                  {"folder", platform::to_text(fs::current_path())},
                  {"variable", platform::env_text("TLTEST_FROM_THE_TEST").value_or("(unset)")}};
    std::ofstream(platform::from_text(args["report"].get<std::string>()), std::ios::binary) << found.dump();
    std::printf("the report is written\n");
}
const bool report_role = tltest::register_child_role("report", &report);

TEST(ChildRole, TheRoleGetsItsArgumentsTheTestsFolderAndEnvironment) {
    tltest::TempDir dir;
    const fs::path old_folder = fs::current_path();
    fs::current_path(dir.path());
    tltest::ScopedEnv variable("TLTEST_FROM_THE_TEST", "Jogos [PT-BR] \"Valdrune\"");
    const json args = {{"report", platform::to_text(dir / "report.json")},
                       {"name", "José Gonçalves \u65e5\u672c \U0001F3AE"},
                       {"numbers", {1, 18446744073709551615u}}};
    auto child = tltest::start_in_child_role("report", args, dir / "child.log");
    ASSERT_EQ(child->error(), "");
    EXPECT_FALSE(child->wait_until([] { return false; }, 1h));  // it ends when its role returns
    EXPECT_FALSE(platform::env_text("TLTEST_CHILD_ROLE"));
    EXPECT_FALSE(platform::env_text("TLTEST_CHILD_ARGS"));
    fs::current_path(old_folder);

    auto found = json::parse(tltest::read_file(dir / "report.json"));
    EXPECT_EQ(found["args"], args);
    EXPECT_EQ(found["folder"], platform::to_text(dir.path()));
    EXPECT_EQ(found["variable"], "Jogos [PT-BR] \"Valdrune\"");
    const std::string log = tltest::read_file(dir / "child.log");
    EXPECT_NE(log.find("the report is written"), std::string::npos) << log;
    EXPECT_EQ(log.find("[ RUN"), std::string::npos) << "no test ran in the child: " << log;
}

TEST(ChildRole, AnUnknownRoleEndsTheChildWithItsName) {
    tltest::TempDir dir;
    auto child = tltest::start_in_child_role("no such role", nullptr, dir / "child.log");
    ASSERT_EQ(child->error(), "");
    EXPECT_FALSE(child->wait_until([] { return false; }, 1h));
    const std::string log = tltest::read_file(dir / "child.log");
    EXPECT_NE(log.find("no child role \"no such role\" in this program"), std::string::npos) << log;
}

}  // namespace
