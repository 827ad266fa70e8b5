// What check_game_files, find_game_exe and game_dir_of see in a game folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "launcher/download/downloader.h"
#include "launcher/game/game_probe.h"
#include "platform/paths.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// `relative` ("a/b") below `folder`, joined as the back end joins: by the platform's separator.
std::string below(const std::string& folder, const std::string& relative) {
    // Splits `relative` at each "/" and joins the pieces one at a time: "a/b" becomes
    // join(join(folder, "a"), "b"). An empty `relative` returns `folder` unchanged, and a trailing
    // "/" adds no empty piece, so it is dropped.
    std::string out = folder;
    for (std::size_t start = 0; start < relative.size();) {
        auto end = std::min(relative.find('/', start), relative.size());
        out = platform::join(out, relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Creates missing parent folders, then writes `bytes` copies of 'z', truncating any file already
// there.
void touch(const fs::path& p, std::size_t bytes = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'z');
}

struct Layout {
    std::string name;
    std::vector<std::string> files;    // relative paths created as files
    std::vector<std::string> folders;  // relative paths created as folders
    std::optional<std::string> exe;    // expected exe, relative
    std::string game_dir;              // expected game_dir_of, relative ("" = the folder itself)
    // zip_exists and zip_size are the expected report only when no executable is found.
    bool zip_exists;
    std::uint64_t zip_size;
};

// The table fixes the search order: the folder itself, then "element", then "valdrune". A folder
// named like the executable counts as found, a folder named like the zip counts as an existing zip
// of size 0, and an "element" folder sets game_dir_of even without an executable.
TEST(GameProbe, LayoutsOfAGameFolder) {
    const Layout cases[] = {
        {"empty", {}, {}, std::nullopt, "", false, 0},
        {"exe and zip", {"KrellValdrune.exe", "valdrune.zip"}, {}, "KrellValdrune.exe", "", false, 0},
        {"exe under valdrune only", {"valdrune/KrellValdrune.exe"}, {"element"}, "valdrune/KrellValdrune.exe", "valdrune", false, 0},
        {"element wins over valdrune", {"element/KrellValdrune.exe", "valdrune/KrellValdrune.exe"}, {}, "element/KrellValdrune.exe", "element", false, 0},
        {"root wins over element", {"KrellValdrune.exe", "element/KrellValdrune.exe"}, {}, "KrellValdrune.exe", "", false, 0},
        {"element folder without exe", {"valdrune.zip"}, {"element"}, std::nullopt, "element", true, 1234},
        {"empty zip", {"valdrune.zip"}, {}, std::nullopt, "", true, 0},
        {"zip is a folder", {}, {"valdrune.zip"}, std::nullopt, "", true, 0},
        {"exe is a folder", {}, {"KrellValdrune.exe"}, "KrellValdrune.exe", "", false, 0},
        // An extraction began here and did not complete: not installed, whatever stands.
        {"unfinished install", {"element/KrellValdrune.exe", "valdrune.zip", "valdrune.zip.extracting"}, {},
         std::nullopt, "element", true, 1234},
        {"unfinished install, package gone", {"KrellValdrune.exe", "valdrune.zip.extracting"}, {}, std::nullopt, "",
         false, 0},
        {"unfinished-install marker is a folder", {"KrellValdrune.exe"}, {"valdrune.zip.extracting"}, std::nullopt, "",
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tltest::TempDir dir;
        // Only the file named valdrune.zip gets zip_size bytes; every other file is empty.
        for (auto& f : c.files) touch(dir / f, f == "valdrune.zip" && c.zip_size ? c.zip_size : 0);
        for (auto& f : c.folders) fs::create_directories(dir / f);
        std::string folder = dir.path().string();

        auto exe = tl::find_game_exe(folder);
        ASSERT_EQ(exe.has_value(), c.exe.has_value());
        if (exe) {
            EXPECT_EQ(*exe, below(folder, *c.exe));
        }
        EXPECT_EQ(tl::game_dir_of(folder), below(folder, c.game_dir));

        json status = tl::check_game_files(folder);
        // With an executable found, the zip fields are reset to false, "" and 0 whatever lies on
        // disk; without one, zipPath is always the folder's valdrune.zip, even when absent.
        json expected = exe ? json{{"exeExists", true}, {"exePath", *exe}, {"zipExists", false}, {"zipPath", ""}, {"zipSize", 0}}
                            : json{{"exeExists", false}, {"exePath", nullptr}, {"zipExists", c.zip_exists},
                                   {"zipPath", below(folder, "valdrune.zip")}, {"zipSize", c.zip_size}};
        EXPECT_EQ(status, expected);
        // The size must be stored as an unsigned number, not merely compare equal to one.
        EXPECT_TRUE(status["zipSize"].is_number_unsigned());
    }
}

// The marker of an extraction into a storage folder stands over every place where that run may
// have written the executable: its "element" and "valdrune" subfolders probed as folders of their
// own too. A marker higher up, over a folder of another name, belongs to another install.
TEST(GameProbe, AnUnfinishedInstallMarkerAboveTheExecutableHidesIt) {
    // Each case probes one folder under a marker placed somewhere in the tree, and states whether
    // the executable must still be found.
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::string probed;  // relative
        bool found;
    };
    const Case cases[] = {
        {"probed as the valdrune subfolder", {"S/valdrune.zip.extracting", "S/valdrune/KrellValdrune.exe"}, "S/valdrune", false},
        {"with a trailing separator", {"S/valdrune.zip.extracting", "S/valdrune/KrellValdrune.exe"}, "S/valdrune/", false},
        {"probed as the element subfolder", {"S/valdrune.zip.extracting", "S/element/KrellValdrune.exe"}, "S/element", false},
        {"another case of the name", {"S/valdrune.zip.extracting", "S/Valdrune/KrellValdrune.exe"}, "S/Valdrune", false},
        {"two game subfolders up", {"S/valdrune.zip.extracting", "S/element/valdrune/KrellValdrune.exe"}, "S/element/valdrune", false},
        {"run into the executable's subfolder", {"S/element/valdrune.zip.extracting", "S/element/KrellValdrune.exe"}, "S", false},
        {"no marker", {"S/valdrune/KrellValdrune.exe"}, "S/valdrune", true},
        {"above a folder of another name", {"valdrune.zip.extracting", "KrellVD/KrellValdrune.exe"}, "KrellVD", true},
        {"in a sibling", {"S/element/valdrune.zip.extracting", "S/valdrune/KrellValdrune.exe"}, "S/valdrune", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tltest::TempDir dir;
        for (auto& f : c.files) touch(dir / f);
        // below() drops a trailing separator, so the "/" case puts it back.
        std::string folder = below(dir.path().string(), c.probed);
        if (c.probed.ends_with('/')) folder += '/';
        EXPECT_EQ(tl::find_game_exe(folder).has_value(), c.found);
        // check_game_files must agree with find_game_exe on every case.
        EXPECT_EQ(tl::check_game_files(folder)["exeExists"], c.found);
    }
}

// The exact text checks both the compact form and the ascending key order.
TEST(GameProbe, AnswerIsCompactWithKeysInAscendingOrder) {
    tltest::TempDir dir;
    touch(dir / "valdrune.zip", 5);
    std::string folder = dir.path().string();
    EXPECT_EQ(tl::check_game_files(folder).dump(),
              R"({"exeExists":false,"exePath":null,"zipExists":true,"zipPath":)" + json(below(folder, "valdrune.zip")).dump() +
                  R"(,"zipSize":5})");
}

// Surrounding white space, including the non-ASCII sequences in the third text, and one pair of
// enclosing quotes are removed before probing.
TEST(GameProbe, FolderTextIsTrimmedAndUnquoted) {
    tltest::TempDir dir;
    touch(dir / "valdrune.zip", 3);
    std::string folder = dir.path().string();
    for (std::string text : {" " + folder + "\t\n", "\"" + folder + "\"", "\xE3\x80\x80\"" + folder + "\"\xC2\xA0",
                             folder + "/", "\"" + folder + "/\" "}) {
        auto status = tl::check_game_files(text);
        EXPECT_EQ(status["zipSize"], 3) << text;
        // A trailing separator may survive the trimming, so any of the three spellings of the zip
        // path is accepted.
        EXPECT_TRUE(status["zipPath"] == below(folder, "valdrune.zip") || status["zipPath"] == folder + "/valdrune.zip" ||
                    status["zipPath"] == folder + "//valdrune.zip")
            << text;
    }
    // White space inside the quotes stays part of the folder.
    EXPECT_EQ(tl::check_game_files("\" " + folder + "\"")["zipPath"], below(" " + folder, "valdrune.zip"));
    // find_game_exe and game_dir_of take their text as it is.
    touch(dir / "KrellValdrune.exe");
    // The leading space makes this a different, nonexistent folder, so nothing is found.
    EXPECT_FALSE(tl::find_game_exe(" " + folder));
    EXPECT_EQ(tl::game_dir_of("/no/such/folder "), "/no/such/folder ");
}

// Blank or empty-quoted text probes the working directory and gives the bare relative path
// "valdrune.zip"; quotes around a tab keep the tab as the folder name.
TEST(GameProbe, EmptyFolderTextProbesTheWorkingDirectory) {
    tltest::DownloadEnv env;  // moves into a fresh working directory
    touch(fs::current_path() / "valdrune.zip.partial");
    for (std::string text : {"", "  ", "\"\"", " \"\"\"  ", "\"\t\""}) {
        auto status = tl::check_game_files(text);
        if (text == "\"\t\"") {
            EXPECT_EQ(status["zipPath"], below("\t", "valdrune.zip"));
            continue;
        }
        EXPECT_EQ(status["zipPath"], "valdrune.zip") << '[' << text << ']';
    }
    // Probing the working directory also removes the leftover partial file there.
    EXPECT_FALSE(fs::exists("valdrune.zip.partial"));
}

// A partial file is deleted by the probe; a folder of that name is left standing and does not
// count as the zip.
TEST(GameProbe, LeftoverPartialIsDeletedAFolderOfThatNameSurvives) {
    tltest::TempDir dir;
    touch(dir / "valdrune.zip.partial", 10);
    tl::check_game_files(dir.path().string());
    EXPECT_FALSE(fs::exists(dir / "valdrune.zip.partial"));
    fs::create_directories(dir / "valdrune.zip.partial");
    auto status = tl::check_game_files(dir.path().string());
    EXPECT_TRUE(fs::is_directory(dir / "valdrune.zip.partial"));
    EXPECT_EQ(status["zipExists"], false);
}

TEST(GameProbe, SparesThePartialFileOfTheRunningDownload) {
    tltest::DownloadEnv env;
    tltest::FixtureServer server(env.srv());
    tltest::FakeApp app;
    env.serve("pkg.zip", tltest::pattern_bytes(400000));
    std::string folder = env.game().string();
    // The gate holds the transfer at 200000 bytes, so the partial file exists while the folder is
    // probed.
    auto running = std::async(std::launch::async, [&] {
        return tl::download_file(app, server.url("/pkg.zip?gate=g&gate_at=200000"), folder + "/valdrune.zip", "valdrune", 0);
    });
    ASSERT_TRUE(app.wait_for([](auto& events) { return !events.empty(); }));
    // The same folder spelt differently is still the running download's file.
    for (std::string text : {folder, " \"" + folder + "/\" ", folder + "/../game"}) {
        tl::check_game_files(text);
        EXPECT_TRUE(fs::exists(env.game() / "valdrune.zip.partial")) << text;
    }
    server.open_gate("g");
    auto r = running.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::file_size(env.game() / "valdrune.zip"), 400000u);
    // Once it has ended, a partial file of that name is a leftover again.
    touch(env.game() / "valdrune.zip.partial");
    // With the download finished, the same probe now deletes the partial file.
    tl::check_game_files(folder);
    EXPECT_FALSE(fs::exists(env.game() / "valdrune.zip.partial"));
}

}  // namespace

namespace {

// The executable's folder is its parent by path rules, never the text cut at a fixed length.
TEST(GameProbe, ExeFolderIsTheParentOfTheFoundPath) {
    // Each case gives the found executable path, the storage folder it was searched from, and the
    // folder expected back.
    struct Case {
        std::string exe, storage, folder;
    };
    // A trailing separator on the storage folder is dropped ("/games/KrellVD/" gives
    // "/games/KrellVD"), the root stays "/", and a bare name under an empty storage folder gives
    // "".
    const Case cases[] = {
        {"/KrellValdrune.exe", "/", "/"},
        {"/element/KrellValdrune.exe", "/", "/element"},
        {"KrellValdrune.exe", "", ""},  // the working directory, as the storage folder says
        {"element/KrellValdrune.exe", "", "element"},
        {"/games/KrellVD/KrellValdrune.exe", "/games/KrellVD/", "/games/KrellVD"},
        {"/games/KrellVD/valdrune/KrellValdrune.exe", "/games/KrellVD", "/games/KrellVD/valdrune"},
        {"rel/KrellValdrune.exe", "rel", "rel"},
        {" /KrellValdrune.exe", " ", " "},
    };
    for (const auto& c : cases) EXPECT_EQ(tl::exe_folder(c.exe, c.storage), c.folder) << c.exe;
}

// game_dir_of("") gives "" for an executable in the working directory itself and the relative
// "element" for one below it.
TEST(GameProbe, GameDirOfTheWorkingDirectoryAndOfAFolderWithATrailingSeparator) {
    tltest::DownloadEnv env;  // moves into a fresh working directory
    touch(fs::current_path() / "KrellValdrune.exe");
    EXPECT_EQ(tl::find_game_exe(""), "KrellValdrune.exe");
    EXPECT_EQ(tl::game_dir_of(""), "");
    fs::remove(fs::current_path() / "KrellValdrune.exe");
    touch(fs::current_path() / "element" / "KrellValdrune.exe");
    EXPECT_EQ(tl::game_dir_of(""), "element");

    std::string folder = env.game().string();
    touch(env.game() / "KrellValdrune.exe");
    // With the executable in the folder itself, a trailing separator is dropped from the answer.
    EXPECT_EQ(tl::game_dir_of(folder + "/"), folder);
    EXPECT_EQ(tl::game_dir_of(folder), folder);
    fs::remove(env.game() / "KrellValdrune.exe");
    touch(env.game() / "valdrune" / "KrellValdrune.exe");
    // With the executable under "valdrune", the answer is the folder followed by "/valdrune".
    EXPECT_EQ(tl::game_dir_of(folder + "/"), folder + "/valdrune");
}

}  // namespace
