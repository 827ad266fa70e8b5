// restart_launcher in processes of their own: a stand-in launcher (tests/helpers/restart_probe.cpp)
// calls it through the dispatcher, so the copy it starts is the stand-in again and can say how it
// was started.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The probe's exit code when the command never asked the loop to end.
constexpr int kStillRunning = 3;

class Restart : public testing::Test {
protected:
    void SetUp() override {
        // A copy of its own, which the hostile case may remove.
        fs::copy_file(TL_RESTART_PROBE, probe);
        fs::permissions(probe, fs::perms::owner_all);
    }

    std::string log_text() const {
        std::ifstream in(log, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The whole lines so far: one that a probe is writing at this moment has no line end yet.
    std::vector<json> lines() const {
        std::vector<json> out;
        std::string text = log_text();
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(json::parse(text.substr(start, end - start)));
        return out;
    }

    // The lines that hold `key`, waiting until there are `count` of them (a copy started on a
    // busy machine, under Wine above all, may take seconds to write its line).
    std::vector<json> lines_with(const char* key, std::size_t count) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::vector<json> found;
            for (auto& l : lines())
                if (l.contains(key)) found.push_back(l);
            if (found.size() >= count || std::chrono::steady_clock::now() > until) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The lines that record a start (not an answer), and those that record an answer.
    std::vector<json> starts(std::size_t count) const { return lines_with("args", count); }
    std::vector<json> answers(std::size_t count) const { return lines_with("answer", count); }

    json answer() const {
        auto all = answers(1);
        return all.empty() ? json(nullptr) : all[0];
    }

    tltest::TempDir dir;
    fs::path probe = dir / "restart_probe";
    fs::path log = dir / "runs.log";
    tltest::ScopedEnv log_env{"TL_RESTART_LOG", log.string()};
    // The restart lock lives in the state folder: one of this test's own.
    tltest::ScopedEnv appdata{"APPDATA", (dir / "AppData").string()};
    tltest::ScopedEnv depth{"TL_RESTART_DEPTH", std::nullopt};
    tltest::ScopedEnv copy{"TL_RESTART_COPY", std::nullopt};
};

TEST_F(Restart, StartsASecondCopyWithoutArgumentsAndEndsTheFirstWithCodeZero) {
    auto code = platform::run_and_wait(probe.string(), {"restart"});
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, 0);

    auto runs = starts(2);
    ASSERT_EQ(runs.size(), 2u);
    // The first process notes its start before it restarts, so its line comes first.
    const json& first = runs[0];
    const json& second = runs[1];
    EXPECT_EQ(first["args"], json::array({"restart"}));
    EXPECT_EQ(second["args"], json::array());
    EXPECT_EQ(second["exe"], fs::canonical(probe).string());
    EXPECT_EQ(second["exe"], first["exe"]);
    EXPECT_NE(second["pid"], first["pid"]);
    EXPECT_EQ(answer(), json({{"pid", first["pid"]}, {"ok", true}, {"answer", nullptr}, {"exit", 0}}));
}

TEST_F(Restart, EightCallsAtOnceStartOneCopyAndThatCopyStartsNoneWhileTheFirstIsEnding) {
    copy.set("at-once");  // the copy restarts while the first one still runs
    auto code = platform::run_and_wait(probe.string(), {"restart-eight"});
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, 0);

    auto all = answers(9);
    ASSERT_EQ(all.size(), 9u) << log_text();
    auto runs = starts(2);
    ASSERT_EQ(runs.size(), 2u) << log_text();
    // Every call gets the answer of the one restart; only the copy's own call does not end it.
    for (const json& a : all) {
        bool first = a["pid"] == runs[0]["pid"];
        EXPECT_EQ(a, json({{"pid", a["pid"]}, {"ok", true}, {"answer", nullptr}, {"exit", first ? json(0) : json()}}));
    }
    EXPECT_EQ(runs[1]["args"], json::array());
}

TEST_F(Restart, ACopyRestartsAgainOnceTheOneThatStartedItHasEnded) {
    copy.set("after-parent");
    auto code = platform::run_and_wait(probe.string(), {"restart"});
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, 0);

    // The lock goes with the process that held it, so it is never left behind.
    auto runs = starts(3);
    ASSERT_EQ(runs.size(), 3u);
    auto all = answers(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], json({{"pid", runs[1]["pid"]}, {"ok", true}, {"answer", nullptr}, {"exit", 0}}));
}

TEST_F(Restart, WithoutItsExecutableItAnswersTheSystemErrorAndKeepsRunning) {
    auto code = platform::run_and_wait(probe.string(), {"restart-without-exe"});
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, kStillRunning);

    // The start failed inside the command, so no copy can still be on its way.
    EXPECT_EQ(starts(1).size(), 1u);
    json a = answer();
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a["ok"], false);
    EXPECT_NE(a["answer"].get<std::string>().find("os error 2"), std::string::npos) << a.dump();
}

}  // namespace
