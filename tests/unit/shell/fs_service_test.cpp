// The page's file service on a real folder tree: the calls the media cache and the game manager
// make, and refusals that must leave the disk exactly as it was.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/app_context.h"
#include "platform/file_tree.h"
#include "platform/paths.h"
#include "shell/services.h"
#include "support/fake_service_env.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using tltest::call_service;

namespace {

// Reads the file in binary mode so NUL and 0xff bytes compare exactly; a path that cannot be
// opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a real tree under a canonical temporary root: home holds the permitted base folders,
// outside lies beyond all of them, and where links can be made home/to_outside is a folder link
// into outside. A path can then be in scope by its text and still be refused by where it really
// leads.
class FsService : public ::testing::Test {
protected:
    void SetUp() override {
        // With no folder from off_scope_base the test is skipped and why_none is reported. Nothing
        // after this line runs.
        if (!base.folder) GTEST_SKIP() << base.why_none;
        // canonical resolves any link in the temporary path itself, so paths built from root match
        // the resolved paths the service compares.
        root = fs::canonical(tmp.path());
        fs::create_directories(root / "home/Downloads");
        fs::create_directories(root / "outside");
        // The content "outside" is what later checks read back to show that nothing outside was
        // changed.
        std::ofstream(root / "outside/keep.txt") << "outside";
        // The link exists only when links is true, and every case that goes through to_outside is
        // skipped otherwise.
        if (links) { ASSERT_TRUE(tltest::make_folder_link(root / "outside", root / "home/to_outside")); }
        // Every base folder lies under home or tmp and none lies under outside. The tmp folder is
        // not created here.
        env.base_dirs = {root / "home", root / "home/.local/share/com.quillmoor", root / "home/Downloads", root / "tmp"};
        app_data = env.base_dirs.app_data;
    }

    // Runs one command of the fs group with this fixture's environment and the launcher's
    // capability set, and returns its answer.
    tltest::ServiceAnswer call(const std::string& command, json args) {
        return call_service(group, command, std::move(args), env, caps);
    }
    // Turns a path relative to root into the full path text that the page would send.
    std::string p(const std::string& rel) const { return (root / rel).string(); }

    // Members are initialized in declaration order, so base is set before tmp reads base.folder,
    // and both are set before SetUp runs.
    const bool links = !tltest::no_links_here();  // else no_links_here() says why
    const tltest::OffScopeBase base = tltest::off_scope_base();
    // The temporary folder goes inside base.folder when there is one. Otherwise it uses the system
    // temporary folder, and SetUp skips the test.
    tltest::TempDir tmp{base.folder.value_or(fs::temp_directory_path())};
    fs::path root;
    fs::path app_data;
    tltest::FakeServiceEnv env;
    // The scope checks use the launcher's capability set from config rather than a test-only list.
    shell::CapabilitySet caps = tl::launcher_capabilities();
    shell::ServiceGroup group = shell::fs_service();
};

TEST_F(FsService, MediaCacheRoundTripUnderAppData) {
    const std::string videos = (app_data / "assets/videos").string();
    const std::string file = videos + "/bg4.mp4";
    // A missing path in scope answers ok with the value false. It is not an error.
    EXPECT_EQ(call("exists", {{"path", videos}}).value, false);
    ASSERT_TRUE(call("mkdir", {{"path", videos}, {"recursive", true}}).ok);
    EXPECT_TRUE(call("mkdir", {{"path", videos}, {"recursive", true}}).ok) << "an existing folder is no error";
    EXPECT_EQ(call("exists", {{"path", videos}}).value, true);

    // "\0\xff\x01 bytes" in base64: binary data arrives byte for byte.
    auto w = call("write_file", {{"path", file}, {"data", "AP8BIGJ5dGVz"}});
    // The data is decoded from base64 and the decoded bytes are written.
    ASSERT_TRUE(w.ok) << w.error();
    // The length of 9 is given explicitly so the leading NUL stays in the expected string.
    EXPECT_EQ(slurp(file), std::string("\0\xff\x01 bytes", 9));

    const std::string manifest = (app_data / "assets/manifest.json").string();
    ASSERT_TRUE(call("write_file", {{"path", manifest}, {"data", "eyJ2ZXJzaW9uIjoxfQ=="}}).ok);
    // The read below sees only the second write's content, so a write over an existing file
    // replaces it.
    ASSERT_TRUE(call("write_file", {{"path", manifest}, {"data", "eyJ2ZXJzaW9uIjoyfQ=="}}).ok) << "replaces";
    EXPECT_EQ(call("read_text_file", {{"path", manifest}}).value, "{\"version\":2}");
    // After the writes, no entry whose name contains .tmp- may remain in assets.
    for (const auto& entry : fs::directory_iterator(app_data / "assets"))
        EXPECT_FALSE(entry.path().filename().string().find(".tmp-") != std::string::npos) << "left " << entry.path();

    ASSERT_TRUE(call("remove", {{"path", file}}).ok);
    EXPECT_EQ(call("exists", {{"path", file}}).value, false);
    EXPECT_FALSE(call("remove", {{"path", file}}).ok) << "removing what is not there fails";
}

// The media cache asks exists for every listed file while the boot screen waits: the answer comes
// back from the handler itself, with no trip through the task runtime. The others read or write
// and stay off the window's thread.
TEST_F(FsService, ExistsAnswersInTheHandlerAndFileWorkGoesToATask) {
    // env.app() is a FakeApp, which counts the tasks spawned and the lanes they ran on.
    auto& app = dynamic_cast<tltest::FakeApp&>(env.app());
    struct Case {
        std::string path;
        bool ok;
        json value;
    };
    // The cases are an existing folder (true), a missing path (false), and a file reached through
    // the link, which is refused.
    for (const auto& c : {Case{p("home/Downloads"), true, true}, Case{p("home/missing"), true, false},
                          Case{p("home/to_outside/keep.txt"), false, nullptr}}) {
        if (!links && c.path.find("to_outside") != std::string::npos) continue;
        auto answer = tltest::start_service(group, "exists", {{"path", c.path}}, env, caps);
        // A zero wait finding the future ready shows the answer was set before start_service
        // returned.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.path;
        auto got = answer.get();
        EXPECT_EQ(got.ok, c.ok) << c.path;
        if (c.ok) { EXPECT_EQ(got.value, c.value) << c.path; }
    }
    // None of the exists calls spawned a task.
    EXPECT_EQ(app.tasks_spawned(), 0u);
    EXPECT_TRUE(call("write_file", {{"path", p("home/a.bin")}, {"data", "YQ=="}}).ok);
    EXPECT_TRUE(call("read_text_file", {{"path", p("home/a.bin")}}).ok);
    // Each write_file and read_text_file spawned exactly one task, two in all.
    EXPECT_EQ(app.tasks_spawned(), 2u);
    // Disk work never takes the quick lane's few workers from a pause or a cancel.
    EXPECT_EQ(app.lanes_spawned(), (std::vector{shell::TaskLane::files, shell::TaskLane::files}));
}

TEST_F(FsService, RefusedPathsLeaveNoTrace) {
    struct Case {
        const char* command;
        json args;
    };
    // The text starts under home/.local, but the .. steps lead to outside, so a check that only
    // compares prefixes of the text would let it through.
    const std::string escape = p("home/.local/../../outside");
    // The cases pair each command with the three ways out: a direct path, a .. escape, and a path
    // through the link.
    const Case cases[] = {
        {"write_file", {{"path", p("outside/new.txt")}, {"data", "eA=="}}},
        {"write_file", {{"path", escape + "/new.txt"}, {"data", "eA=="}}},
        {"write_file", {{"path", p("home/to_outside/new.txt")}, {"data", "eA=="}}},
        {"write_file", {{"path", p("home/Downloads/../../outside/keep.txt")}, {"data", "eA=="}}},
        {"mkdir", {{"path", p("outside/made")}, {"recursive", true}}},
        {"mkdir", {{"path", p("home/to_outside/made")}, {"recursive", true}}},
        {"remove", {{"path", p("outside/keep.txt")}}},
        {"remove", {{"path", p("home/to_outside/keep.txt")}}},
        {"remove", {{"path", p("outside")}, {"recursive", true}}},
        {"remove", {{"path", p("home")}, {"recursive", true}}},
        {"read_text_file", {{"path", p("outside/keep.txt")}}},
        {"read_text_file", {{"path", p("home/to_outside/keep.txt")}}},
        {"exists", {{"path", p("outside/keep.txt")}}},
    };
    for (const auto& c : cases) {
        // Cases whose path goes through to_outside are skipped when no link could be made.
        if (!links && c.args["path"].get<std::string>().find("to_outside") != std::string::npos) continue;
        auto a = call(c.command, c.args);
        ASSERT_FALSE(a.ok) << c.command << " " << c.args.dump();
        // The error names the path exactly as it was sent, not its resolved form.
        EXPECT_EQ(a.error(), "forbidden path: " + c.args["path"].get<std::string>());
    }
    // Afterwards keep.txt is unchanged, and neither the refused file nor the refused folder
    // exists.
    EXPECT_EQ(slurp(root / "outside/keep.txt"), "outside");
    EXPECT_FALSE(fs::exists(root / "outside/new.txt"));
    EXPECT_FALSE(fs::exists(root / "outside/made"));
    // home, the target of a refused recursive remove, still holds Downloads.
    EXPECT_TRUE(fs::exists(root / "home/Downloads"));
}

TEST_F(FsService, BadArgumentsAnswerWithoutTouchingTheDisk) {
    const std::string target = p("home/x.txt");
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    // An array in place of an object counts as missing the path key. Errors are compared as
    // prefixes, so the text after them may vary.
    const Case cases[] = {
        {"exists", json::object(), "plugin:fs|exists: missing required key path"},
        {"exists", {{"path", 5}}, "plugin:fs|exists: key path must be a string"},
        {"exists", json::array(), "plugin:fs|exists: missing required key path"},
        {"write_file", {{"path", target}}, "plugin:fs|write_file: missing required key data"},
        {"write_file", {{"path", target}, {"data", "not base64!"}}, "plugin:fs|write_file: invalid base64 data"},
        {"write_file", {{"path", target}, {"data", "eA="}}, "plugin:fs|write_file: invalid base64 data"},
        {"write_file", {{"path", target}, {"data", json::array({1, 2})}}, "plugin:fs|write_file: key data must be a string"},
        {"mkdir", {{"path", target}, {"recursive", "yes"}}, "plugin:fs|mkdir: key recursive must be true or false"},
        {"remove", {{"path", target}, {"recursive", 1}}, "plugin:fs|remove: key recursive must be true or false"},
    };
    for (const auto& c : cases) {
        auto a = call(c.command, c.args);
        ASSERT_FALSE(a.ok) << c.command << " " << c.args.dump();
        EXPECT_TRUE(a.error().starts_with(c.error)) << a.error();
    }
    // None of the failing write_file cases created the target.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FsService, FolderAndRemovalRules) {
    const fs::path storage = root / "home/KrellVD";
    // Without recursive, mkdir needs the parent to exist, and storage does not exist yet.
    EXPECT_FALSE(call("mkdir", {{"path", (storage / "element/deep").string()}}).ok) << "no parents without recursive";
    ASSERT_TRUE(call("mkdir", {{"path", storage.string()}}).ok);
    // A non-recursive mkdir over an existing folder fails, unlike the recursive one in the media
    // cache test.
    EXPECT_FALSE(call("mkdir", {{"path", storage.string()}}).ok) << "exists already";
    fs::create_directories(storage / "element/data");
    std::ofstream(storage / "element/data/file.bin") << "x";
    // This link inside element points to outside. The recursive remove below must delete the link
    // without entering it.
    if (links) { ASSERT_TRUE(tltest::make_folder_link(root / "outside", storage / "element/link")); }
    std::ofstream(storage / "valdrune.zip") << "zip";

    // Even a recursive mkdir fails when the path names an existing file.
    EXPECT_FALSE(call("mkdir", {{"path", (storage / "valdrune.zip").string()}, {"recursive", true}}).ok)
        << "a file is not a folder";
    // A non-recursive remove of a non-empty folder fails and leaves its contents in place.
    EXPECT_FALSE(call("remove", {{"path", (storage / "element").string()}}).ok) << "not empty";
    EXPECT_TRUE(fs::exists(storage / "element/data/file.bin"));

    ASSERT_TRUE(call("remove", {{"path", (storage / "valdrune.zip").string()}}).ok);
    // Windows keeps a read-only file from deletion where POSIX lets its owner delete it.
    std::ofstream(storage / "read_only.txt") << "r";
    // replace leaves only owner_read. The remove must still succeed on every platform.
    fs::permissions(storage / "read_only.txt", fs::perms::owner_read, fs::perm_options::replace);
    auto read_only = call("remove", {{"path", (storage / "read_only.txt").string()}});
    ASSERT_TRUE(read_only.ok) << read_only.error();
    EXPECT_FALSE(fs::exists(storage / "read_only.txt"));
    ASSERT_TRUE(call("remove", {{"path", (storage / "element").string()}, {"recursive", true}}).ok);
    EXPECT_FALSE(fs::exists(storage / "element"));
    EXPECT_EQ(slurp(root / "outside/keep.txt"), "outside") << "a link inside the tree goes, its target stays";

    if (!links) return;
    // A plain remove of the link itself is allowed even though it points outside, because the link
    // lies in scope.
    ASSERT_TRUE(call("remove", {{"path", p("home/to_outside")}}).ok) << "a link in scope may be removed itself";
    EXPECT_FALSE(tltest::is_link(root / "home/to_outside"));
    EXPECT_TRUE(fs::exists(root / "outside/keep.txt"));
}

// A recursive removal checks every entry it would remove, each by its own path, and removes
// nothing when one is refused.
TEST_F(FsService, RecursiveRemovalChecksEveryEntryFirst) {
    // Every target gets data/deep/file.bin and top.txt, which the refused cases read back
    // afterwards.
    auto make_tree = [&](const fs::path& at) {
        fs::create_directories(at / "data/deep");
        std::ofstream(at / "data/deep/file.bin") << "x";
        std::ofstream(at / "top.txt") << "t";
    };
    struct Case {
        const char* what;
        std::string target;   // relative to root
        // Extras are matched with find, so "read-only dot-file" sets up both.
        std::string extra;    // an entry put into the tree as well: "dot-file", "dot-folder", "link-file",
                              // "link-folder", "dot-link", "read-only" (the tree's file), or two of them
        bool download_is_home;
        bool allowed;
    };
    // A name starting with a dot anywhere in the tree, whether file, folder or link, refuses the
    // whole removal, while links without a dot are removed. Whether home may be removed depends on
    // download_is_home.
    const Case cases[] = {
        {"a game folder", "home/KrellVD/element", "", false, true},
        {"with a link to a file outside", "home/KrellVD/element", "link-file", false, true},
        {"with a link to a folder outside", "home/KrellVD/element", "link-folder", false, true},
        {"with a hidden link", "home/KrellVD/element", "dot-link", false, false},
        {"the download folder", "home/Downloads", "", false, true},
        {"home, when the download folder is home", "home", "", true, false},
        {"below home, when the download folder is home", "home/KrellVD/element", "", true, true},
        {"a folder of the temporary folder", "tmp/cache", "", false, true},
        {"with a hidden file inside", "tmp/cache", "dot-file", false, false},
        {"with a hidden folder deep inside", "tmp/cache", "dot-folder", false, false},
        {"the temporary folder holding a hidden name", "tmp", "dot-file", false, false},
        {"with a read-only file", "home/KrellVD/element", "read-only", false, true},
        {"a read-only file beside a hidden name", "tmp/cache", "read-only dot-file", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "dot-link" contains "link", so it is skipped as well when no link could be made.
        if (!links && std::string(c.extra).find("link") != std::string::npos) continue;
        const fs::path target = root / c.target;
        make_tree(target);
        const std::string extra = c.extra;
        if (extra.find("dot-file") != std::string::npos) std::ofstream(target / ".hidden") << "h";
        const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (extra.find("read-only") != std::string::npos)
            fs::permissions(target / "data/deep/file.bin", write_bits, fs::perm_options::remove);
        // The dot-folder and link extras are matched with ==, so they only take effect alone.
        if (extra == "dot-folder") {
            fs::create_directories(target / "data/deep/.cache");
            std::ofstream(target / "data/deep/.cache/x") << "h";
        }
        if (extra == "link-file") { ASSERT_TRUE(tltest::make_file_link(root / "outside/keep.txt", target / "data/to_file")); }
        if (extra == "link-folder") { ASSERT_TRUE(tltest::make_folder_link(root / "outside", target / "data/to_folder")); }
        if (extra == "dot-link") { ASSERT_TRUE(tltest::make_folder_link(root / "outside", target / ".to_folder")); }
        // env is shared by all cases, so the download folder is set afresh for each one.
        env.base_dirs.download = c.download_is_home ? root / "home" : root / "home/Downloads";

        auto a = call("remove", {{"path", target.string()}, {"recursive", true}});
        EXPECT_EQ(a.ok, c.allowed) << (a.ok ? "" : a.error());
        if (c.allowed) {
            // symlink_status tests the entry itself, so a link left behind with a dangling target
            // would still count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        } else {
            // The refusal starts with the target path, even when the refused entry lies deeper.
            EXPECT_TRUE(a.error().starts_with("forbidden path: " + target.string())) << a.error();
            EXPECT_EQ(slurp(target / "data/deep/file.bin"), "x") << "nothing is removed";
            EXPECT_EQ(slurp(target / "top.txt"), "t");
            // A refused extra stays, so the target is not empty.
            if (!extra.empty()) { EXPECT_FALSE(fs::is_empty(target)) << "the refused entry stays"; }
        }
        EXPECT_EQ(slurp(root / "outside/keep.txt"), "outside") << "a link's target is never touched";
        // The refused and allowed removals never touch home/to_outside, so it stays a link exactly
        // when links could be made.
        EXPECT_EQ(tltest::is_link(root / "home/to_outside"), links);
        std::error_code ec;
        // Cleanup passes an error_code so that nothing throws, and runs whatever the case's
        // result, so each case builds a fresh tree. Write bits come back first so the read-only
        // file can be deleted.
        fs::permissions(target / "data/deep/file.bin", write_bits, fs::perm_options::add, ec);
        for (const char* made : {"data", "top.txt", ".hidden", ".to_folder"}) {
            if (tltest::is_link(target / made)) fs::remove(target / made, ec);  // never through it
            fs::remove_all(target / made, ec);
        }
        // home is the fixture's own base folder and is kept for the cases after it. Other targets
        // are removed if they are empty.
        if (c.target != "home") fs::remove(target, ec);
    }
}

TEST_F(FsService, ALinkRemovedRecursivelyGoesAsALink) {
    if (links) {
        // A recursive remove of the link deletes only the link; keep.txt in outside still reads
        // "outside".
        ASSERT_TRUE(call("remove", {{"path", p("home/to_outside")}, {"recursive", true}}).ok);
        EXPECT_FALSE(tltest::is_link(root / "home/to_outside"));
        EXPECT_FALSE(fs::exists(root / "home/to_outside"));
        EXPECT_EQ(slurp(root / "outside/keep.txt"), "outside");
    }
    auto missing = call("remove", {{"path", p("home/missing")}, {"recursive", true}});
    ASSERT_FALSE(missing.ok);
    // The path in the error is written with platform::to_text, followed by ": " and the cause.
    EXPECT_TRUE(missing.error().starts_with("failed to remove " + platform::to_text(root / "home" / "missing") + ": "))
        << missing.error();
}

TEST_F(FsService, WritesThatFailKeepTheOldContent) {
    fs::create_directories(root / "home/a_folder/inner");
    // Writing onto a folder fails, and the folder keeps its contents.
    EXPECT_FALSE(call("write_file", {{"path", p("home/a_folder")}, {"data", "eA=="}}).ok);
    EXPECT_TRUE(fs::exists(root / "home/a_folder/inner"));
    // A write whose parent is missing fails without creating the parent.
    EXPECT_FALSE(call("write_file", {{"path", p("home/missing/x")}, {"data", "eA=="}}).ok);
    EXPECT_FALSE(fs::exists(root / "home/missing"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "home")) ++entries;
    // The count is one lower without links because to_outside was never made. Any extra entry
    // would be a leftover temporary file.
    EXPECT_EQ(entries, links ? 3u : 2u) << "no temporary file is left behind (Downloads, to_outside, a_folder)";
}

TEST_F(FsService, TextIsReadAsUtf8) {
    // The content has one valid two-byte sequence and one lone 0xff byte. It is written in binary
    // mode so it is stored unchanged.
    std::ofstream(root / "home/t.txt", std::ios::binary) << "ol\xc3\xa1 \xff!";
    auto a = call("read_text_file", {{"path", p("home/t.txt")}});
    ASSERT_TRUE(a.ok) << a.error();
    // The valid sequence is kept, and the lone byte becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(a.value, "ol\xc3\xa1 \xef\xbf\xbd!");
    EXPECT_FALSE(call("read_text_file", {{"path", p("home")}}).ok) << "a folder is no text file";
}

// On Linux a name is any bytes. One that is not UTF-8, named by an error (a tree past the depth
// limit), is answered with that error, the name shown with U+FFFD: encoding the answer never
// fails, on a task's thread least of all.
TEST_F(FsService, AnErrorNamingANameThatIsNotUtf8IsAnswered) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows name is UTF-16 text, never such bytes";
#else
    const fs::path target = root / "home/KrellVD/element";
    // 0xff cannot appear in UTF-8, while 0x1b is valid and is kept as-is in the expected text.
    fs::path deep = target / "bad\xff\x1b";
    // Adds max_depth levels of d under the bad name so the tree runs past the limit of the
    // removal's walk.
    for (std::size_t i = 0; i < platform::FileTree::max_depth; ++i) deep /= "d";
    fs::create_directories(deep);
    auto a = call("remove", {{"path", target.string()}, {"recursive", true}});
    ASSERT_FALSE(a.ok);
    // The expected path holds one d fewer than was made, since the loop starts at 1. That is the
    // entry where the limit is reported.
    std::string shown = (target / "bad\xef\xbf\xbd\x1b").string();
    for (std::size_t i = 1; i < platform::FileTree::max_depth; ++i) shown += "/d";
    EXPECT_EQ(a.error(), "failed to remove " + target.string() + ": " + shown + ": nested deeper than 256 folders");
    // The deepest folder still exists, so the walk failed before removing anything.
    EXPECT_TRUE(fs::is_directory(deep)) << "nothing is removed";
#endif
}

TEST_F(FsService, GrantedCommandsWithoutHandlersSaySo) {
    // The capability set grants these commands, but the fs group has no handler for them, so each
    // answers with this message.
    for (const char* command : {"copy_file", "read_dir", "write_text_file", "watch"}) {
        auto a = call(command, {{"path", p("home/x")}});
        ASSERT_FALSE(a.ok);
        EXPECT_EQ(a.error(), "plugin:fs|" + std::string(command) + " is not supported by this shell");
    }
}

}  // namespace
