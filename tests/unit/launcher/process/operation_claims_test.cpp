// One operation per place: a second download into the partial file that a download writes, a
// second extraction of a folder being extracted and a second update run of a game folder are
// refused at once, and the one that runs goes on untouched (its files, its pause, its answer).

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "launcher/download/downloader.h"
#include "launcher/process/process_state.h"
#include "launcher/update/update_apply.h"
#include "lib/archive/extraction.h"
#include "platform/paths.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

int count_ids(const tltest::FakeApp& app, const std::string& id) {
    int n = 0;
    for (auto& e : app.events_named("progress")) n += e.payload.value("id", "") == id;
    return n;
}

bool has_id(const std::vector<tltest::Event>& events, const std::string& id) {
    for (auto& e : events)
        if (e.payload.value("id", "") == id) return true;
    return false;
}

TEST(OperationClaims, EverySpellingOfAPlaceIsOnePlace) {
    tltest::TempDir dir;
    fs::create_directories(dir / "game");
    fs::create_symlink(dir / "game", dir / "link");
    const fs::path place = dir / "game";
    auto held = tl::claim_operation(tl::Operation::extraction, place);
    ASSERT_TRUE(held);

    for (const fs::path& other : {dir / "game/", dir / "game/.", dir / "game/../game", dir / "link", dir / "./game//"}) {
        auto second = tl::claim_operation(tl::Operation::extraction, other);
        ASSERT_FALSE(second) << other;
        EXPECT_EQ(second.error(), "Extração já em andamento: " + other.string());
        EXPECT_TRUE(tl::operation_holds(tl::Operation::extraction, other)) << other;
    }
    // A relative spelling, from inside the folder's parent.
    auto old_cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_FALSE(tl::claim_operation(tl::Operation::extraction, "game"));
    fs::current_path(old_cwd);

    // Another kind, another place, a name beside it, a place that does not exist yet: all free.
    EXPECT_TRUE(tl::claim_operation(tl::Operation::update, place));
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir / "game2"));
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir / "game" / "sub"));
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir / "not yet" / "it's"));

    // Given back when the claim ends; a claim moved on still holds.
    auto moved = std::move(*held);
    EXPECT_FALSE(tl::claim_operation(tl::Operation::extraction, place));
    { auto gone = std::move(moved); }
    EXPECT_FALSE(tl::operation_holds(tl::Operation::extraction, place));
    auto again = tl::claim_operation(tl::Operation::extraction, dir / "link");
    EXPECT_TRUE(again);
    auto refused = tl::claim_operation(tl::Operation::download, dir / "x.zip.partial");
    ASSERT_TRUE(refused);
    EXPECT_EQ(tl::claim_operation(tl::Operation::download, dir / "x.zip.partial").error(),
              "Download já em andamento: " + (dir / "x.zip.partial").string());
    auto update = tl::claim_operation(tl::Operation::update, dir / "u");
    ASSERT_TRUE(update);
    EXPECT_EQ(tl::claim_operation(tl::Operation::update, dir / "u").error(),
              "Atualização já em andamento: " + (dir / "u").string());
}

class DownloadClaims : public testing::Test {
protected:
    tltest::Answer act(json payload) {
        return tltest::call_command(app, "game_action", {{"gameId", "valdrune"}, {"action", "download"}, {"payload", payload}});
    }
    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
};

// The first download is held paused, so it is certainly running while the others arrive; a
// refused call must not resume it, truncate its partial file or send a record of its own.
TEST_F(DownloadClaims, ASecondDownloadIntoTheFolderIsRefusedAndTheFirstGoesOn) {
    const auto body = env.serve("pkg.zip", tltest::pattern_bytes(1500000));
    const std::string folder = env.game().string();
    ASSERT_TRUE(act({{"storageLocation", folder}, {"url", server.url("/pkg.zip?rate=300000")}}).ok);
    ASSERT_TRUE(app.wait_for([](auto& events) { return has_id(events, "start"); }));
    EXPECT_EQ(tltest::call_command(app, "pause_download").json, "null");
    const fs::path partial = env.game() / "valdrune.zip.partial";
    ASSERT_TRUE(fs::exists(partial));

    const std::string refusal = "Download já em andamento: " + (env.game() / "valdrune.zip.partial").string();
    for (const std::string& spelling : {folder, folder + "/", folder + "/."}) {
        auto second = act({{"storageLocation", spelling}, {"url", server.url("/none")}});
        ASSERT_FALSE(second.ok) << spelling;
        EXPECT_EQ(second.error(), "Download já em andamento: " + tl::partial_path_for(platform::join(spelling, "valdrune.zip")));
        EXPECT_TRUE(tl::PAUSED().get()) << "a refused call leaves the running download paused";
    }
    // An update file of the same name, through the downloader itself.
    auto direct = tl::download_file(app, server.url("/none"), folder + "/valdrune.zip", "valdrune", 0);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), refusal);
    EXPECT_TRUE(fs::exists(partial));

    EXPECT_EQ(tltest::call_command(app, "resume_download").json, "null");
    ASSERT_TRUE(app.wait_for([](auto& events) { return has_id(events, "end"); }, std::chrono::seconds(60)));
    app.join_tasks();
    EXPECT_TRUE(tltest::read_file(env.game() / "valdrune.zip") == body);
    EXPECT_EQ(count_ids(app, "start"), 1);
    EXPECT_EQ(count_ids(app, "end"), 1);
    EXPECT_EQ(count_ids(app, "erro"), 0);
    EXPECT_FALSE(fs::exists(env.trace_file()));

    // Once it has ended the folder takes a download again.
    ASSERT_TRUE(act({{"storageLocation", folder}, {"url", server.url("/pkg.zip")}}).ok);
    ASSERT_TRUE(app.wait_for([](auto& events) {
        return std::count_if(events.begin(), events.end(), [](auto& e) { return e.payload.value("id", "") == "end"; }) == 2;
    }));
    app.join_tasks();
}

// Holds the extraction at its start record until released, so that it certainly runs while the
// second call arrives.
class HeldApp : public tltest::FakeApp {
public:
    shell::Result<void> emit(std::string_view name, std::string payload_json) override {
        if (json::parse(payload_json).value("statusText", "") == "PREPARANDO...") {
            std::unique_lock lock(m_gate);
            m_held = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_released; });
        }
        return FakeApp::emit(name, std::move(payload_json));
    }
    bool wait_held() {
        std::unique_lock lock(m_gate);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_gate);
        m_released = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_gate;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_released = false;
};

TEST(ExtractionClaims, ASecondExtractionOfTheFolderIsRefusedAndTheFirstGoesOn) {
    tltest::TempDir dir;
    const fs::path store = dir / "game";
    fs::create_directories(store);
    tltest::ZipWriter zip;
    for (int i = 0; i < 3; ++i) zip.add({.name = "f" + std::to_string(i), .data = tltest::pattern_bytes(300000 + i)});
    zip.write_file(store / "valdrune.zip");

    HeldApp app;
    testing::internal::CaptureStdout();
    auto first = std::async(std::launch::async, [&] {
        return tltest::call_command(app, "extract_game_files", {{"storageLocation", store.string()}});
    });
    ASSERT_TRUE(app.wait_held());
    tltest::FakeApp other;
    auto second = tltest::call_command(other, "extract_game_files", {{"storageLocation", store.string() + "/"}});
    auto background = tltest::call_command(other, "game_action",
                                           {{"gameId", "valdrune"}, {"action", "extract"},
                                            {"payload", {{"storageLocation", store.string()}}}});
    // A raised cancel stays raised: the refused calls never lower it for the running one.
    tl::EXTRACTION_CANCELLED.exchange(true);
    auto third = tltest::call_command(other, "extract_game_files", {{"storageLocation", store.string()}});
    const bool cancel_kept = tl::EXTRACTION_CANCELLED.exchange(false);
    app.release();
    auto answer = first.get();
    (void)testing::internal::GetCapturedStdout();

    const std::string refusal = "Extração já em andamento: " + store.string();
    EXPECT_EQ(second.error(), refusal + "/");
    EXPECT_EQ(background.error(), refusal);
    EXPECT_EQ(third.error(), refusal);
    EXPECT_TRUE(cancel_kept);
    EXPECT_TRUE(other.events().empty());
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "\"Extração concluída: 3 arquivos\"");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tltest::read_file(store / ("f" + std::to_string(i))) == tltest::pattern_bytes(300000 + i)) << i;
}

class UpdateClaims : public testing::Test {
protected:
    void TearDown() override { tl::PAUSED().set(false); }
    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::StandIns stand_ins{{"taskkill"}, 128};
    tltest::FakeApp app;
};

// The first run is held by a pause raised beforehand (an update does not clear the flags), so
// it is certainly inside its first file when the second run arrives.
TEST_F(UpdateClaims, ASecondUpdateRunOfTheGameFolderIsRefusedAndTheFirstGoesOn) {
    env.serve("u1.dat", tltest::pattern_bytes(200000));
    env.serve("updates.php", json::array({{{"id", 1}, {"caminho", "data/u1.dat"}, {"url", server.url("/u1.dat")}}}).dump());
    const std::string list = server.url("/updates.php");
    fs::create_directories(env.game());
    tl::PAUSED().set(true);
    auto first = std::async(std::launch::async, [&] { return tl::apply_updates(app, "valdrune", env.game().string(), list); });
    ASSERT_TRUE(app.wait_for([](auto& events) { return has_id(events, "start"); }));

    auto second = tl::apply_updates(app, "valdrune", env.game().string() + "/.", list);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Atualização já em andamento: " + env.game().string() + "/.");
    EXPECT_EQ(stand_ins.calls("taskkill").size(), 1u) << "the refused run ends no game";

    tl::PAUSED().set(false);
    auto r = first.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (json{{"localId", 1}, {"status", "updated"}}));
    EXPECT_TRUE(tltest::read_file(env.game() / "data" / "u1.dat") == tltest::pattern_bytes(200000));
    int lists = 0;
    for (auto& req : server.requests()) lists += req["path"] == "/updates.php";
    EXPECT_EQ(lists, 1) << "the refused run reads no list";
}

}  // namespace
