// One operation per game: while a download, an extraction or an update run works on a game, any
// other of them on that game (and the game start) is refused at once, and the one that runs goes
// on untouched (its files, its pause, its answer); games in other folders run at the same time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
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
#include "support/wine.h"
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
    const fs::path place = dir / "game";
    // A link to the place; Wine makes no symbolic links, so there the place itself stands in.
    const fs::path link = tltest::under_wine() ? place : dir / "link";
    if (link != place) fs::create_directory_symlink(place, link);
    const std::vector<fs::path> spellings = {dir / "game/", dir / "game/.", dir / "game/../game", link, dir / "./game//"};
    auto held = tl::claim_operation(tl::Operation::extraction, place);
    ASSERT_TRUE(held);

    for (const fs::path& other : spellings) {
        auto second = tl::claim_operation(tl::Operation::extraction, other);
        ASSERT_FALSE(second) << other;
        EXPECT_EQ(second.error(), "Extração já em andamento: " + other.string());
        EXPECT_FALSE(tl::no_operation_on(other)) << other;
    }
    // A relative spelling, from inside the folder's parent.
    auto old_cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_FALSE(tl::claim_operation(tl::Operation::extraction, "game"));
    fs::current_path(old_cwd);

    // Any kind on the place, on a place inside it or on one that holds it is refused with the
    // running one's text; a name that only begins like it, or another folder, is free.
    const std::string running = "Extração já em andamento: ";
    EXPECT_EQ(tl::claim_operation(tl::Operation::update, place).error(), running + place.string());
    EXPECT_EQ(tl::claim_operation(tl::Operation::download, place / "valdrune.zip.partial").error(),
              running + (place / "valdrune.zip.partial").string());
    EXPECT_EQ(tl::claim_operation(tl::Operation::extraction, link / "sub").error(),
              running + (link / "sub").string());
    EXPECT_EQ(tl::claim_operation(tl::Operation::update, dir.path()).error(), running + dir.path().string());
    EXPECT_EQ(tl::no_operation_on(place / "element").error(), running + (place / "element").string());
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir / "game2"));
    EXPECT_TRUE(tl::claim_operation(tl::Operation::update, dir / "gam"));
    EXPECT_TRUE(tl::claim_operation(tl::Operation::extraction, dir / "not yet" / "it's"));
    EXPECT_TRUE(tl::no_operation_on(dir / "game2"));

    // Given back when the claim and its every share have ended; a claim moved on still holds.
    auto share = held->share();
    { auto gone = std::move(*held); }
    EXPECT_FALSE(tl::no_operation_on(place));
    auto moved = std::move(share);
    EXPECT_FALSE(tl::claim_operation(tl::Operation::extraction, place));
    { auto gone = std::move(moved); }
    EXPECT_TRUE(tl::no_operation_on(place));
    auto again = tl::claim_operation(tl::Operation::extraction, link);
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

// The first download is held by the server's gate and paused, so it is certainly running while
// the others arrive; a refused call must not resume it, truncate its partial file or send a
// record of its own.
TEST_F(DownloadClaims, ASecondDownloadIntoTheFolderIsRefusedAndTheFirstGoesOn) {
    const auto body = env.serve("pkg.zip", tltest::pattern_bytes(1500000));
    const std::string folder = env.game().string();
    ASSERT_TRUE(act({{"storageLocation", folder}, {"url", server.url("/pkg.zip?gate=g&gate_at=300000")}}).ok);
    ASSERT_TRUE(app.wait_for([](auto& events) { return has_id(events, "start"); }));
    EXPECT_EQ(tltest::call_command(app, "pause_download").json, "null");
    const fs::path partial = env.game() / "valdrune.zip.partial";
    ASSERT_TRUE(fs::exists(partial));

    for (const std::string& spelling : {folder, folder + "/", folder + "/."}) {
        auto second = act({{"storageLocation", spelling}, {"url", server.url("/none")}});
        ASSERT_FALSE(second.ok) << spelling;
        EXPECT_EQ(second.error(), "Download já em andamento: " + tl::partial_path_for(platform::join(spelling, "valdrune.zip")));
        EXPECT_TRUE(tl::PAUSED().get()) << "a refused call leaves the running download paused";
    }
    // An update file of the same name, through the downloader itself.
    auto direct = tl::download_file(app, server.url("/none"), folder + "/valdrune.zip", "valdrune", 0);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error(), "Download já em andamento: " + tl::partial_path_for(folder + "/valdrune.zip"));
    EXPECT_TRUE(fs::exists(partial));

    server.open_gate("g");  // the next block finds the download paused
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

bool extraction_start(const json& record) { return record.value("statusText", "") == "PREPARANDO..."; }

// Holds an operation at one of its records until released, so that it certainly runs while the
// second call arrives.
class HeldApp : public tltest::FakeApp {
public:
    // Holds at the first record that `hold_at` takes: by default the extraction's start record.
    explicit HeldApp(std::function<bool(const json&)> hold_at = extraction_start) : m_hold_at(std::move(hold_at)) {}

    platform::Result<void> emit(std::string_view name, std::string payload_json) override {
        if (m_hold_at(json::parse(payload_json))) {
            std::unique_lock lock(m_gate);
            if (!m_held) {
                m_held = true;
                m_cv.notify_all();
                m_cv.wait(lock, [&] { return m_released; });
            }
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
    std::function<bool(const json&)> m_hold_at;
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


// Every kind of operation on a game against every other. The first is certainly running: it is
// held inside its work, at its first record (after taskkill and with its partial file open, for
// a download or an update; before the first entry, for an extraction).
enum class Kind { download, extraction, extraction_task, update, launch };

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::download: return "download";
        case Kind::extraction: return "extract_game_files";
        case Kind::extraction_task: return "extract";
        case Kind::update: return "update";
        case Kind::launch: return "launch";
    }
    return "";
}

struct Game {
    fs::path folder;
    std::string id;
};

// Every file below `root` but the served ones, with its content and time of last change.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        auto rel = fs::relative(it->path(), root).string();
        if (rel.starts_with("srv")) continue;
        std::string& v = out[rel];
        if (it->is_regular_file())
            v = tltest::read_file(it->path()) + "@" + std::to_string(it->last_write_time().time_since_epoch().count());
    }
    return out;
}

class OneOperationPerGame : public testing::Test {
protected:
    void SetUp() override {
        env.serve("pkg.zip", tltest::pattern_bytes(200000));
        env.serve("u1.dat", tltest::pattern_bytes(50000));
        env.serve("updates.php", json::array({{{"id", 1}, {"caminho", "data/u1.dat"}, {"url", server.url("/u1.dat")}}}).dump());
    }

    // An installed game with a new package beside its executable, ready for every kind.
    Game game(const std::string& name) {
        Game g{env.game() / name, name};
        fs::create_directories(g.folder);
        std::ofstream(g.folder / "KrellValdrune.exe") << "old";
        tltest::ZipWriter zip;
        zip.add({.name = "KrellValdrune.exe", .data = "new"});
        zip.add({.name = "data/a.dat", .data = tltest::pattern_bytes(1000)});
        zip.write_file(g.folder / "valdrune.zip");
        return g;
    }

    tltest::Answer call(tltest::FakeApp& app, Kind kind, const Game& g) {
        const std::string folder = g.folder.string();
        if (kind == Kind::extraction) return tltest::call_command(app, "extract_game_files", {{"storageLocation", folder}});
        json payload = {{"storageLocation", folder}};
        if (kind == Kind::download) payload.update({{"url", server.url("/pkg.zip")}, {"fileSize", 200000}});
        if (kind == Kind::update) payload["manifestUrl"] = server.url("/updates.php");
        return tltest::call_command(app, "game_action", {{"gameId", g.id}, {"action", kind_name(kind)}, {"payload", payload}});
    }

    // What the operation asks for, as the refusal names it.
    static std::string place(Kind kind, const Game& g) {
        return kind == Kind::download ? tl::partial_path_for(platform::join(g.folder.string(), "valdrune.zip"))
                                      : g.folder.string();
    }

    static std::function<bool(const json&)> first_record_of(Kind kind) {
        if (kind == Kind::extraction) return extraction_start;
        return [](const json& record) { return record.value("id", "") == "start"; };
    }

    // The operation answered `answer` and then ran to its end, with its files in place.
    void expect_completed(tltest::FakeApp& app, Kind kind, const Game& g, const tltest::Answer& answer) {
        ASSERT_TRUE(answer.ok) << kind_name(kind) << ": " << answer.json;
        auto has_stage = [&](const char* key, const char* value) {
            return app.wait_for([&](auto& events) {
                return std::any_of(events.begin(), events.end(), [&](auto& e) { return e.payload.value(key, "") == value; });
            });
        };
        switch (kind) {
            case Kind::download:
                ASSERT_TRUE(has_stage("id", "end"));
                EXPECT_TRUE(tltest::read_file(g.folder / "valdrune.zip") == tltest::pattern_bytes(200000));
                break;
            case Kind::extraction:
            case Kind::extraction_task:
                if (kind == Kind::extraction) {
                    EXPECT_EQ(answer.value(), "Extração concluída: 2 arquivos");
                }
                ASSERT_TRUE(has_stage("stage", "finished"));
                app.join_tasks();
                EXPECT_FALSE(fs::exists(g.folder / "valdrune.zip"));
                EXPECT_EQ(tltest::read_file(g.folder / "KrellValdrune.exe"), "new");
                break;
            case Kind::update:
                EXPECT_EQ(answer.value(), (json{{"localId", 1}, {"status", "updated"}}));
                EXPECT_TRUE(tltest::read_file(g.folder / "data" / "u1.dat") == tltest::pattern_bytes(50000));
                break;
            case Kind::launch:
                EXPECT_EQ(answer.value(), (json{{"status", "ok"}}));
                EXPECT_EQ(app.exit_code(), 0);
                // Started detached: it must have run before its stand-in goes.
                EXPECT_TRUE(stand_ins.wait_for_calls("powershell", ++m_launches));
                break;
        }
    }

    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::StandIns stand_ins{{"taskkill", "powershell"}};
    std::size_t m_launches = 0;
};

TEST_F(OneOperationPerGame, AnyTwoOnOneGameExcludeEachOtherAndGamesBesideRunAtTheSameTime) {
    const std::map<Kind, std::string> running_text = {{Kind::download, "Download já em andamento: "},
                                                      {Kind::extraction, "Extração já em andamento: "},
                                                      {Kind::update, "Atualização já em andamento: "}};
    int n = 0;
    for (Kind first : {Kind::download, Kind::extraction, Kind::update}) {
        for (Kind second : {Kind::download, Kind::extraction, Kind::extraction_task, Kind::update, Kind::launch}) {
            SCOPED_TRACE(std::string(kind_name(first)) + " then " + kind_name(second));
            const Game g = game("g" + std::to_string(n) + "a");
            const Game beside = game("g" + std::to_string(n) + "b");
            ++n;
            HeldApp held(first_record_of(first));
            auto running = std::async(std::launch::async, [&] { return call(held, first, g); });
            ASSERT_TRUE(held.wait_held());
            tl::DOWNLOAD_STATE_FILE().settle();  // a download's record lands behind its start

            const auto files = snapshot(env.srv().parent_path());
            const auto requests = server.requests().size();
            const auto kills = stand_ins.calls("taskkill").size();
            const auto starts = stand_ins.calls("powershell").size();
            tltest::FakeApp other;
            auto refused = call(other, second, g);
            ASSERT_FALSE(refused.ok) << refused.json;
            EXPECT_EQ(refused.error(), running_text.at(first) + place(second, g));
            other.join_tasks();
            EXPECT_TRUE(other.events().empty());
            EXPECT_FALSE(other.exit_code());
            EXPECT_EQ(snapshot(env.srv().parent_path()), files);
            EXPECT_EQ(server.requests().size(), requests);
            EXPECT_EQ(stand_ins.calls("taskkill").size(), kills);
            EXPECT_EQ(stand_ins.calls("powershell").size(), starts);

            tltest::FakeApp side;
            expect_completed(side, second, beside, call(side, second, beside));
            side.join_tasks();

            held.release();
            expect_completed(held, first, g, running.get());
            held.join_tasks();
        }
    }
}

}  // namespace
