// Applying updates against a loopback update server through the real downloader: which
// entries run and in which order, the game ended first, the paths, the state file after each
// file, the first failure ending the run, and pause and cancel in the middle of it.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <fstream>
#include <map>
#include <future>
#include <thread>

#include "launcher/update/update_apply.h"
#include "launcher/update/update_state.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/killable_process.h"
#include "support/links.h"
#include "support/pinned_name.h"
#include "support/stand_in.h"

using nlohmann::json;
using tltest::read_file;

namespace {

const std::vector<std::string> taskkill_arguments = {"/F", "/IM", "KrellValdrune.exe"};

class UpdateApply : public testing::TestWithParam<tltest::StageNames> {
protected:
    struct Entry {
        std::uint64_t id;
        std::string caminho;
        std::string served;  // the file under srv/, with any query for the fixture server
        std::optional<std::uint64_t> size = std::nullopt;
    };

    // Publishes the update list and gives its URL.
    std::string publish(const std::vector<Entry>& entries) {
        json list = json::array();
        for (const auto& e : entries) {
            json o = {{"id", e.id}, {"caminho", e.caminho}, {"url", server.url("/" + e.served)}};
            if (e.size) o["size"] = *e.size;
            list.push_back(o);
        }
        env.serve("updates.php", list.dump());
        return server.url("/updates.php");
    }
    void store_last_id(std::uint64_t id) { ASSERT_TRUE(tl::record_last_update_id("valdrune", id).ok()); }
    std::string state_text() const { return read_file(update_state_file()); }
    std::filesystem::path update_state_file() const { return env.profile().state_file("valdrune_update_state.json"); }
    // The files the downloader asked the server for, in order.
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        for (auto& r : server.requests()) {
            std::string path = r["path"];
            if (path != "/updates.php") out.push_back(path.substr(1));
        }
        return out;
    }
    platform::Result<json> apply(const std::string& url) { return tl::apply_updates(app, "valdrune", env.game_text(), url); }

    tltest::DownloadEnv env{GetParam()};
    tltest::FixtureServer server{env.srv()};
    tltest::StandIns stand_ins{{"taskkill"}, 128};  // 128: "no such process", as when no game runs
    tltest::FakeApp app;
};

TLTEST_WITH_BOTH_NAMES(UpdateApply);

TEST_P(UpdateApply, AppliesTheNewerEntriesInIdOrderAfterEndingTheGame) {
    env.serve("u7.dat", "seven");
    env.serve("u6.dat", "six");
    env.serve("u5.dat", "five");
    env.serve("u3.dat", "three");
    store_last_id(5);
    auto url = publish({{7, "data/seven.dat", "u7.dat"}, {6, "atualização/seis [1].dat", "u6.dat", 3},
                        {5, "five.dat", "u5.dat"}, {3, "three.dat", "u3.dat"}});
    auto r = apply(url);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), R"({"localId":7,"status":"updated"})");
    EXPECT_EQ(stand_ins.calls("taskkill"), (std::vector<std::vector<std::string>>{taskkill_arguments}));
    EXPECT_EQ(fetched(), (std::vector<std::string>{"u6.dat", "u7.dat"}));
    EXPECT_EQ(read_file(env.game() / platform::from_text("atualização") / platform::from_text("seis [1].dat")), "six");
    EXPECT_EQ(read_file(env.game() / "data" / "seven.dat"), "seven");
    EXPECT_FALSE(std::filesystem::exists(env.game() / "five.dat"));
    EXPECT_EQ(state_text(), R"({"lastUpdateId":7})");
}

TEST_P(UpdateApply, TheConsoleLineWritesOutTheControlCharactersOfAPath) {
    env.serve("u1.dat", "one");
    const std::string name = "\x1b]0;owned\x07\xc2\x9b" "2J.dat";  // retitle the window, clear the screen
    testing::internal::CaptureStdout();
    auto r = apply(publish({{1, "dados/" + name, "u1.dat"}}));
    std::string out = testing::internal::GetCapturedStdout();
    // The folder joined by the system's separator, the rest of the list's path as it came.
    const std::string line =
        "Applying update 1 -> " + platform::to_text(env.game() / "dados") + "/\\x1b]0;owned\\x07\\u009b2J.dat\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
#ifdef _WIN32
    // A Windows name holds no control character: the system refuses the file, as the page is told.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), platform::system_error_text(ERROR_INVALID_NAME));
    EXPECT_FALSE(std::filesystem::exists(update_state_file()));
#else
    ASSERT_TRUE(r.ok()) << r.error();
    // Only the console line changes: the file has the name the list gave.
    EXPECT_EQ(read_file(env.game() / "dados" / name), "one");
#endif
}

TEST_P(UpdateApply, EqualIdsKeepTheirListOrderAndBothAreApplied) {
    env.serve("a.dat", "first");
    env.serve("b.dat", "second");
    auto r = apply(publish({{8, "same.dat", "a.dat"}, {2, "low.dat", "a.dat"}, {8, "same.dat", "b.dat"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fetched(), (std::vector<std::string>{"a.dat", "a.dat", "b.dat"}));
    EXPECT_EQ(read_file(env.game() / "same.dat"), "second");
    EXPECT_EQ(r->dump(), R"({"localId":8,"status":"updated"})");
}

TEST_P(UpdateApply, NothingPendingTouchesNothing) {
    struct Case {
        std::optional<std::uint64_t> stored;
        std::vector<Entry> list;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {9, {{9, "a", "x"}, {3, "b", "x"}}, R"({"localId":9,"status":"up_to_date"})"},
        {std::nullopt, {}, R"({"localId":0,"status":"up_to_date"})"},
        {std::nullopt, {{0, "a", "x"}, {0, "b", "x"}}, R"({"localId":0,"status":"up_to_date"})"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(update_state_file());
        if (c.stored) store_last_id(*c.stored);
        auto r = apply(publish(c.list));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->dump(), c.answer);
    }
    EXPECT_TRUE(stand_ins.calls("taskkill").empty());
    EXPECT_TRUE(fetched().empty());
}

TEST_P(UpdateApply, AListThatCannotBeReadFailsBeforeAnythingHappens) {
    auto r = apply("http://127.0.0.1:1/updates.php");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos) << r.error();
    env.serve("updates.php", R"([{"id":1,"caminho":"p"}])");
    r = apply(server.url("/updates.php"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "missing field `url` at line 1 column 23");
    EXPECT_TRUE(stand_ins.calls("taskkill").empty());
}

TEST_P(UpdateApply, TheFirstFailedDownloadEndsTheRunAndTheNextRunResumesThere) {
    env.serve("one.dat", "1");
    env.serve("three.dat", "3");
    auto url = publish({{1, "one.dat", "one.dat"}, {2, "two.dat", "two.dat"}, {3, "three.dat", "three.dat"}});
    auto r = apply(url);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Erro HTTP: 404")) << r.error();
    EXPECT_EQ(read_file(env.game() / "one.dat"), "1");
    EXPECT_EQ(state_text(), R"({"lastUpdateId":1})");
    EXPECT_EQ(fetched(), (std::vector<std::string>{"one.dat", "two.dat"}));

    env.serve("two.dat", "2");
    server.reset_log();
    r = apply(url);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fetched(), (std::vector<std::string>{"two.dat", "three.dat"}));
    EXPECT_EQ(state_text(), R"({"lastUpdateId":3})");
    EXPECT_EQ(stand_ins.calls("taskkill").size(), 2u);
}

// An entry's listed size is all the list says of its file being whole: a body of any other length,
// announced or not, encoded or not, fails naming both sizes; so does an answer that is not the
// file (empty, not modified, a piece of it, two lengths). The good game file stays whole, no
// partial file is left and the entry is not recorded. Without a size, any body that ends is it.
TEST_P(UpdateApply, AFileOfAnotherSizeThanListedKeepsTheOldFileAndIsNotRecorded) {
    std::map<std::size_t, std::string> files;
    for (std::size_t n : {0, 1000, 5000, 6000}) files[n] = env.serve("u" + std::to_string(n) + ".dat", tltest::pattern_bytes(n));
    struct Case {
        std::string served;
        std::optional<std::uint64_t> size;
        std::string error_start;  // empty: applied
        std::string error_end = "";
    };
    const std::string differs = ", the update list gives 5000";
    const Case cases[] = {
        {"u5000.dat", 5000, ""},
        {"u5000.dat?nolength=close", 5000, ""},
        {"u5000.dat?nolength=1", 5000, ""},
        {"u5000.dat?encoding=gzip", 5000, ""},
        {"u5000.dat?encoding=br&nolength=1", 5000, ""},
        {"u0.dat", 5000, "the file has 0 bytes" + differs},
        {"u1000.dat", 5000, "the file has 1000 bytes" + differs},
        {"u6000.dat", 5000, "the file has 6000 bytes" + differs},
        {"u1000.dat?nolength=close", 5000, "the file has 1000 bytes" + differs},
        {"u6000.dat?nolength=close", 5000, "the file has at least ", differs},
        {"u0.dat?nolength=1", 5000, "the file has 0 bytes" + differs},
        {"u1000.dat?nolength=1", 5000, "the file has 1000 bytes" + differs},
        {"u6000.dat?nolength=1", 5000, "the file has at least ", differs},
        {"u1000.dat?encoding=gzip", 5000, "the file has 1000 bytes" + differs},
        {"u6000.dat?encoding=gzip", 5000, "the file has at least ", differs},
        {"u6000.dat?encoding=deflate&nolength=1", 5000, "the file has at least ", differs},
        {"u5000.dat?status=304", 5000, "Erro HTTP: 304 Not Modified for "},
        {"u5000.dat?status=204", std::nullopt, "Erro HTTP: 204 No Content for "},
        {"u5000.dat?status=206", 5000, "Erro HTTP: 206 Partial Content for "},
        {"u5000.dat?status=205", std::nullopt, "Erro HTTP: 205 Reset Content for "},
        {"u5000.dat?length2=1000", 5000, "Erro HTTP: differing Content-Length values 5000 and 1000 for "},
        {"u1000.dat?length2=5000", std::nullopt, "Erro HTTP: differing Content-Length values 1000 and 5000 for "},
        {"u1000.dat?nolength=1", std::nullopt, ""},
        {"u0.dat", std::nullopt, ""},
        {"u6000.dat?encoding=gzip", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.served + " listed " + (c.size ? std::to_string(*c.size) : "without a size"));
        store_last_id(1);
        std::ofstream(env.game() / "game.exe") << "old good exe";
        auto r = apply(publish({{2, "game.exe", c.served, c.size}}));
        EXPECT_FALSE(std::filesystem::exists(env.game() / "game.zip.partial"));
        if (c.error_start.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            const auto& served = files[std::stoul(c.served.substr(1))];
            EXPECT_TRUE(read_file(env.game() / "game.exe") == served);
            EXPECT_EQ(state_text(), R"({"lastUpdateId":2})");
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
        EXPECT_TRUE(r.error().ends_with(c.error_end)) << r.error();
        EXPECT_EQ(read_file(env.game() / "game.exe"), "old good exe");
        EXPECT_EQ(state_text(), R"({"lastUpdateId":1})");
    }
}

TEST_P(UpdateApply, PathsAreNormalisedAndCheckedEntryByEntry) {
    env.serve("f.dat", "f");
    struct Case {
        std::string caminho;
        std::optional<std::string> stored_at;  // under the game folder; nothing: the error below
        std::string error = "";
    };
    const std::vector<Case> cases = {
        {" \\data\\ui\\skin.dat ", "data/ui/skin.dat"},
        {"///patch.txt", "patch.txt"},
        {"data/..x", "data/..x"},
        {"/", std::nullopt, "caminho vazio"},
        {"   ", std::nullopt, "caminho vazio"},
        {"data/../x", std::nullopt, "caminho inválido"},
        {"..\\x", std::nullopt, "caminho inválido"},
        {"C:/Windows/x.dll", std::nullopt, "caminho inválido"},
        {"C:x.dll", std::nullopt, "caminho inválido"},
    };
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        ++id;
        // Each run: one good entry, then the entry under test.
        std::filesystem::remove_all(env.game());
        std::filesystem::remove(update_state_file());
        auto r = apply(publish({{id * 10, "before.dat", "f.dat"}, {id * 10 + 1, c.caminho, "f.dat"}}));
        EXPECT_EQ(read_file(env.game() / "before.dat"), "f") << c.caminho;
        if (c.stored_at) {
            ASSERT_TRUE(r.ok()) << c.caminho << ": " << r.error();
            EXPECT_EQ(read_file(env.game() / *c.stored_at), "f") << c.caminho;
            EXPECT_EQ(state_text(), "{\"lastUpdateId\":" + std::to_string(id * 10 + 1) + "}");
        } else {
            ASSERT_FALSE(r.ok()) << c.caminho;
            EXPECT_EQ(r.error(), c.error) << c.caminho;
            EXPECT_EQ(state_text(), "{\"lastUpdateId\":" + std::to_string(id * 10) + "}");
            std::size_t files = 0;
            for (auto& e : std::filesystem::recursive_directory_iterator(env.game())) files += e.is_regular_file();
            EXPECT_EQ(files, 1u) << c.caminho;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(env.game().parent_path() / "x"));
}

TEST_P(UpdateApply, ABadPathInTheThirdEntryKeepsTheFirstTwo) {
    env.serve("f.dat", "f");
    auto r = apply(publish({{1, "a.dat", "f.dat"}, {2, "b.dat", "f.dat"}, {3, "../escape.dat", "f.dat"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "caminho inválido");
    EXPECT_EQ(state_text(), R"({"lastUpdateId":2})");
    EXPECT_TRUE(std::filesystem::exists(env.game() / "b.dat"));
    EXPECT_FALSE(std::filesystem::exists(env.game().parent_path() / "escape.dat"));
}

TEST_P(UpdateApply, TheBaseFolderIsFixedAtTheStart) {
    env.serve("exe", "MZ");
    env.serve("f.dat", "f");
    std::filesystem::create_directories(env.game());
    // No executable and no "element" yet: the storage folder is the base for the whole run,
    // also after the first entry installs the executable under "element".
    auto r = apply(publish({{1, "element/KrellValdrune.exe", "exe"}, {2, "f.dat", "f.dat"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(std::filesystem::exists(env.game() / "element" / "KrellValdrune.exe"));
    EXPECT_TRUE(std::filesystem::exists(env.game() / "f.dat"));
    EXPECT_FALSE(std::filesystem::exists(env.game() / "element" / "f.dat"));

    // The next run finds the executable, and its folder is the base.
    r = apply(publish({{3, "g.dat", "f.dat"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(std::filesystem::exists(env.game() / "element" / "g.dat"));
}

TEST_P(UpdateApply, AStateFileThatCannotBeWrittenFailsAfterTheFile) {
    env.serve("f.dat", "f");
    std::filesystem::create_directories(update_state_file());  // a folder in its place
    std::ofstream(update_state_file() / "keep") << "x";
    auto r = apply(publish({{1, "a.dat", "f.dat"}, {2, "b.dat", "f.dat"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
    EXPECT_TRUE(std::filesystem::exists(env.game() / "a.dat"));
    EXPECT_FALSE(std::filesystem::exists(env.game() / "b.dat"));
}

TEST_P(UpdateApply, PauseHoldsTheCurrentFileAndCancelEndsTheRun) {
    env.serve("small.dat", "s");
    env.serve("big.dat", tltest::pattern_bytes(400000));
    // The big file waits at the gate until the pause stands, so the run is certainly inside it.
    auto url = publish({{1, "small.dat", "small.dat"}, {2, "big.dat", "big.dat?gate=g&gate_at=200000"}, {3, "c.dat", "small.dat"}});
    std::promise<platform::Result<json>> done;
    auto result = done.get_future();
    std::thread runner([&] { done.set_value(apply(url)); });

    auto start_of_big = [](const std::vector<tltest::Event>& events) {
        for (auto& e : events)
            if (e.name == "progress" && e.payload.value("id", "") == "start" && e.payload.value("total", 0.0) == 400000.0)
                return true;
        return false;
    };
    ASSERT_TRUE(app.wait_for(start_of_big));
    auto paused = tltest::call_command(app, "pause_download");
    ASSERT_TRUE(paused.ok) << paused.json;
    ASSERT_TRUE(app.wait_for([](const std::vector<tltest::Event>& events) {
        for (auto& e : events)
            if (e.name == "progress" && e.payload.value("stage", "") == "paused") return true;
        return false;
    }));
    server.open_gate("g");
    // Held: no answer while paused, the rest of the body free to come.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(state_text(), R"({"lastUpdateId":1})");

    auto cancelled = tltest::call_command(app, "cancel_download");
    ASSERT_TRUE(cancelled.ok) << cancelled.json;
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runner.join();
    auto r = result.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Cancelado");
    EXPECT_EQ(state_text(), R"({"lastUpdateId":1})");
    EXPECT_FALSE(std::filesystem::exists(env.game() / "c.dat"));
}

TEST_P(UpdateApply, AGameStillRunningAfterTaskkillFailsTheRunBeforeAnyFile) {
    env.serve("u1.dat", "one");
    store_last_id(0);
    auto url = publish({{1, "KrellValdrune.dat", "u1.dat"}});
    // A game that taskkill could not end (it runs elevated): a program running from the game's
    // own KrellValdrune.exe, which the taskkill stand-in leaves alone.
    auto exe = env.game() / "KrellValdrune.exe";
    std::filesystem::copy_file(tltest::idle_program(), exe);
    tltest::KillableProcess game(exe, {"60"});
    ASSERT_EQ(game.error(), "");
    // A process start may take seconds on a busy machine, under Wine above all.
    game.wait_until([&] { return platform::program_running(exe); }, std::chrono::seconds(60));
    ASSERT_TRUE(platform::program_running(exe));
    // Another spelling of the same file is the same game; a copy elsewhere is not.
    EXPECT_TRUE(platform::program_running(env.game() / "." / "KrellValdrune.exe"));
    EXPECT_FALSE(platform::program_running(env.srv() / "KrellValdrune.exe"));

    auto r = apply(url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "O jogo ainda está em execução: feche o jogo e tente atualizar novamente");
    EXPECT_EQ(stand_ins.calls("taskkill"), (std::vector<std::vector<std::string>>{taskkill_arguments}));
    EXPECT_TRUE(fetched().empty());
    EXPECT_FALSE(std::filesystem::exists(env.game() / "KrellValdrune.dat"));
    EXPECT_EQ(state_text(), R"({"lastUpdateId":0})");

    // Once it has ended, the same run goes through.
    game.kill();
    EXPECT_FALSE(platform::program_running(exe));
    r = apply(url);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(env.game() / "KrellValdrune.dat"), "one");
}

// While an extraction into the storage folder has not completed, its next run rewrites every
// file of the package: an update is refused before anything happens, the list not even read.
// Also when the folder given is the game's "valdrune" subfolder of the one extracted into.
TEST_P(UpdateApply, AnUnfinishedInstallRefusesTheUpdateBeforeAnything) {
    namespace fs = std::filesystem;
    env.serve("u1.dat", "one");
    auto url = publish({{1, "data/one.dat", "u1.dat"}});
    const std::string refusal = "Instalação não concluída: conclua a instalação e tente atualizar novamente";
    struct Case {
        fs::path storage;
        fs::path exe_folder;
        fs::path marker_folder;
    };
    const Case cases[] = {
        {env.game(), env.game() / "element", env.game()},
        {env.game(), env.game() / "element", env.game() / "element"},
        {env.game() / "valdrune", env.game() / "valdrune", env.game()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::to_text(c.storage) + " marked in " + platform::to_text(c.marker_folder));
        fs::create_directories(c.exe_folder);
        std::ofstream(c.exe_folder / "KrellValdrune.exe") << "MZ";
        std::ofstream(c.marker_folder / "valdrune.zip.extracting") << "";
        auto r = tl::apply_updates(app, "valdrune", platform::to_text(c.storage), url);
        fs::remove(c.marker_folder / "valdrune.zip.extracting");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), refusal);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(stand_ins.calls("taskkill").empty());
        EXPECT_FALSE(fs::exists(c.exe_folder / "data"));
        EXPECT_FALSE(fs::exists(update_state_file()));
    }
    // Once the install has completed, the same update goes through.
    auto r = apply(url);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(env.game() / "element" / "data" / "one.dat"), "one");
}

TEST_P(UpdateApply, UpdateThroughTheBridge) {
    env.serve("f.dat", "f");
    auto url = publish({{4, "f.dat", "f.dat"}});
    auto a = tltest::call_command(app, "game_action",
                                  {{"gameId", "valdrune"},
                                   {"action", "update"},
                                   {"payload", {{"storageLocation", env.game_text()}, {"manifestUrl", url}}}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, R"({"localId":4,"status":"updated"})");
    EXPECT_EQ(state_text(), R"({"lastUpdateId":4})");
}

// A download that fails after its partial file was made leaves nothing in the game folder: a
// cut body, and a file whose name cannot be replaced (the old file then stays whole and the
// entry is not recorded).
TEST_P(UpdateApply, AFailedFileLeavesNoPartialAndTheOldFileWhole) {
    env.serve("big.dat", tltest::pattern_bytes(200000));
    std::filesystem::create_directories(env.game() / "data");
    std::ofstream(env.game() / "data" / "patch.dll") << "old dll";
    auto r = apply(publish({{1, "data/patch.dll", "big.dat?cut_after=100000"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(read_file(env.game() / "data" / "patch.dll"), "old dll");
    EXPECT_FALSE(std::filesystem::exists(env.game() / "data" / "patch.zip.partial"));
    EXPECT_FALSE(std::filesystem::exists(update_state_file()));

    tltest::PinnedName pin(env.game() / "data" / "patch.dll");
    REQUIRE_PINNED(pin);
    r = apply(publish({{1, "data/patch.dll", "big.dat"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Erro ao renomear final: ")) << r.error();
    EXPECT_EQ(read_file(env.game() / "data" / "patch.dll"), "old dll");
    EXPECT_FALSE(std::filesystem::exists(env.game() / "data" / "patch.zip.partial"));
    EXPECT_FALSE(std::filesystem::exists(update_state_file()));
}

// The player's own link inside the game folder is followed: with "element" a link to a folder on
// another disk, holding the game, the update files land there.
TEST_P(UpdateApply, ThePlayersOwnLinkIsFollowed) {
    namespace fs = std::filesystem;
    if (auto why = tltest::no_links_here()) GTEST_SKIP() << *why;
    env.serve("f.dat", "new");
    auto disk = env.game().parent_path() / "disk";
    fs::create_directories(disk);
    std::ofstream(disk / "KrellValdrune.exe") << "game";
    ASSERT_TRUE(tltest::make_folder_link(disk, env.game() / "element"));

    auto r = apply(publish({{1, "data/x.dat", "f.dat"}, {2, "KrellValdrune.exe", "f.dat"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(disk / "data" / "x.dat"), "new");
    EXPECT_EQ(read_file(disk / "KrellValdrune.exe"), "new");
    EXPECT_TRUE(tltest::is_link(env.game() / "element"));
}

// Links planted inside the game folder by another user: a folder link on the way is a path
// refused like one leading outside, before anything is fetched; a file link at the name is
// replaced as a name. The storage folder itself may be a link.
TEST_P(UpdateApply, PlantedLinksInsideTheGameFolderLeaveTheirTargetsUntouched) {
    namespace fs = std::filesystem;
    if (auto why = tltest::no_links_here()) GTEST_SKIP() << *why;
    env.serve("f.dat", "new");
    auto outside = env.game().parent_path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.dll") << "victim";
    fs::create_directories(env.game() / "data");
    ASSERT_TRUE(tltest::make_folder_link(outside, env.game() / "data" / "plugins"));
    if (auto why = tltest::give_link_to_another_user(env.game() / "data" / "plugins")) GTEST_SKIP() << *why;

    auto r = apply(publish({{1, "data/plugins/x.dll", "f.dat"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "caminho inválido");
    EXPECT_EQ(fetched(), std::vector<std::string>{});
    r = apply(publish({{1, "data/plugins/deeper/x.dll", "f.dat"}}));
    EXPECT_EQ(r.ok() ? "" : r.error(), "caminho inválido");
    EXPECT_FALSE(fs::exists(outside / "deeper"));
    EXPECT_FALSE(std::filesystem::exists(update_state_file()));

    // Through a storage folder that is itself a link.
    ASSERT_TRUE(tltest::make_folder_link(env.game(), env.game().parent_path() / "storage-link"));
    auto through = tl::apply_updates(app, "valdrune", platform::to_text(env.game().parent_path() / "storage-link"),
                                     publish({{2, "data/two.dat", "f.dat"}}));
    ASSERT_TRUE(through.ok()) << through.error();
    EXPECT_EQ(read_file(env.game() / "data" / "two.dat"), "new");

    // Last, as Windows plants a file link only in developer mode or with the privilege.
    if (!tltest::make_file_link(outside / "victim.dll", env.game() / "data" / "file.dll"))
        GTEST_SKIP() << "this system lets the test plant no file link";
    (void)tltest::give_link_to_another_user(env.game() / "data" / "file.dll");
    r = apply(publish({{3, "data/file.dll", "f.dat"}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(fs::symlink_status(env.game() / "data" / "file.dll").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(env.game() / "data" / "file.dll"), "new");
    EXPECT_EQ(read_file(outside / "victim.dll"), "victim");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

}  // namespace
