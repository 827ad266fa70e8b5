// The file-system scope on a real folder tree: spellings and links that try to leave the allowed
// folders, the launcher's own scope entries, and what the services are given to act on.

#include <gtest/gtest.h>

#include <fstream>

#include "config/app_context.h"
#include "platform/paths.h"
#include "scope_path.h"
#include "shell/capabilities.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using shell::scope::check_path;
using shell::scope::LastLink;

namespace {

constexpr bool windows = platform::native_style == platform::PathStyle::windows;

class PathScope : public ::testing::Test {
protected:
    void SetUp() override {
        if (!base.folder) GTEST_SKIP() << base.why_none;
        root = fs::canonical(tmp.path());
        for (const char* d : {"home/u/sub", "home/u/.local/share/com.quillmoor/assets", "home/u/Downloads",
                              "home/u2", "tmp", "outside/secret"})
            fs::create_directories(root / d);
        std::ofstream(root / "outside/secret/key") << "k";
        std::ofstream(root / "home/u/sub/file.txt") << "f";
        if (links) {
            ASSERT_TRUE(tltest::make_folder_link(root / "outside", root / "home/u/link_out"));
            ASSERT_TRUE(tltest::make_folder_link("sub", root / "home/u/link_in"));
            ASSERT_TRUE(tltest::make_folder_link("../../outside", root / "home/u/rel_out"));
            ASSERT_TRUE(tltest::make_file_link(root / "outside/new_file", root / "home/u/dangling"));
            ASSERT_TRUE(tltest::make_file_link(root / "home/u/loop_b", root / "home/u/loop_a"));
            ASSERT_TRUE(tltest::make_file_link(root / "home/u/loop_a", root / "home/u/loop_b"));
            // A temporary folder reached through a link, as /tmp sometimes is.
            ASSERT_TRUE(tltest::make_folder_link(root / "tmp", root / "tmp_link"));
        }

        dirs.home = root / "home/u";
        dirs.app_data = root / "home/u/.local/share/com.quillmoor";
        dirs.download = root / "home/u/Downloads";
        dirs.temp = root / (links ? "tmp_link" : "tmp");
        auto caps = tl::launcher_capabilities();
        auto s = shell::check_call(caps, "plugin:fs|write_file", "main", "main", true);
        ASSERT_TRUE(s.ok());
        scopes = *s;
    }

    std::string p(const std::string& rel) const { return (root / rel).string(); }

    const bool links = !tltest::no_links_here();
    const tltest::OffScopeBase base = tltest::off_scope_base();
    tltest::TempDir tmp{base.folder.value_or(fs::temp_directory_path())};
    fs::path root;
    shell::BaseDirs dirs;
    shell::CallScopes scopes;
};

TEST_F(PathScope, LauncherScopeAdmitsItsFoldersAndNothingElse) {
    struct Case {
        std::string path;
        LastLink last;
        bool allowed;
        const char* why;
    };
    // Windows takes ".." by name before it opens anything; POSIX from the physical parent.
    const Case cases[] = {
        {"home/u/sub/file.txt", LastLink::follow, true, "a file below home"},
        {"home/u/not_yet/deeper/file", LastLink::follow, true, "names that do not exist yet"},
        {"home/u", LastLink::follow, false, "home itself is not below home"},
        {"home/u2/x", LastLink::follow, false, "a sibling whose name starts like home"},
        {"home/u/.ssh/id", LastLink::follow, false, "a hidden name needs a pattern that spells it"},
        {"home/u/.local/share/com.quillmoor", LastLink::follow, true, "the app-data folder itself"},
        {"home/u/.local/share/com.quillmoor/assets/videos/bg4.mp4", LastLink::follow, true, "below app data"},
        {"home/u/Downloads", LastLink::follow, true, "the download folder itself"},
        {"tmp/x", LastLink::follow, true, "the temporary folder reached through its real path"},
        {"tmp_link/x", LastLink::follow, true, "the temporary folder through the link"},
        {"home/u/sub/../../../outside/secret/key", LastLink::follow, false, "dot-dot out of home"},
        {"home/u//sub/./file.txt", LastLink::follow, true, "doubled and dot separators"},
        {"home/u/link_out/secret/key", LastLink::follow, false, "a link to a folder outside"},
        {"home/u/rel_out/secret/key", LastLink::follow, false, "a relative link to a folder outside"},
        {"home/u/link_in/file.txt", LastLink::follow, true, "a link that stays inside"},
        {"home/u/link_out/../u/sub", LastLink::follow, windows,
         windows ? "dot-dot by name: home/u/u/sub" : "dot-dot after a link leaves from the link's target"},
        {"home/u/missing/../link_out/secret/key", LastLink::follow, false,
         "a missing folder and dot-dot do not hide the link after them"},
        {"home/u/missing/../../../outside/secret/key", LastLink::follow, false, "dot-dot through a missing folder"},
        {"home/u/dangling", LastLink::follow, false, "writing through a dangling link would create a file outside"},
        {"home/u/dangling", LastLink::keep, true, "the dangling link itself may be removed"},
        {"home/u/link_out", LastLink::keep, true, "a link itself may be removed"},
        {"home/u/link_out", LastLink::follow, false, "but not what it points to"},
        {"home/u/loop_a/x", LastLink::follow, false, "a link loop cannot be resolved"},
        {"outside/secret/key", LastLink::follow, false, "outside every entry"},
    };
    for (const auto& c : cases) {
        bool through_link = c.path.find("link") != std::string::npos || c.path.find("_out") != std::string::npos ||
                            c.path.find("dangling") != std::string::npos || c.path.find("loop") != std::string::npos;
        if (through_link && !links) continue;  // no_links_here() says why
        auto r = check_path(scopes, dirs, p(c.path), c.last);
        EXPECT_EQ(r.ok(), c.allowed) << c.path << ": " << c.why << (r.ok() ? "" : " — " + r.error());
        if (!r.ok()) {
            EXPECT_NE(r.error().find("forbidden path: " + p(c.path)), std::string::npos) << r.error();
        }
    }
}

TEST_F(PathScope, ServicesAreHandedThePhysicalPath) {
    if (auto why = tltest::no_links_here()) GTEST_SKIP() << *why;
    auto in = check_path(scopes, dirs, p("home/u/link_in/./new.txt"));
    ASSERT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(*in, root / "home/u/sub/new.txt");

    auto kept = check_path(scopes, dirs, p("home/u/sub/../link_in"), LastLink::keep);
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(*kept, root / "home/u/link_in");

    auto via_temp = check_path(scopes, dirs, p("tmp_link/a/../b"));
    ASSERT_TRUE(via_temp.ok()) << via_temp.error();
    EXPECT_EQ(*via_temp, root / "tmp/b");
}

TEST_F(PathScope, RelativePathsAreTakenFromTheWorkingDirectory) {
    auto old = fs::current_path();
    fs::current_path(root / "home/u/sub");
    auto inside = check_path(scopes, dirs, "new.txt");
    auto outside = check_path(scopes, dirs, "../../../outside/secret/key");
    fs::current_path(old);
    ASSERT_TRUE(inside.ok()) << inside.error();
    EXPECT_EQ(*inside, root / "home/u/sub/new.txt");
    EXPECT_FALSE(outside.ok());
}

TEST_F(PathScope, MalformedPathsAndScopesAreRefused) {
    EXPECT_FALSE(check_path(scopes, dirs, "").ok());
    EXPECT_FALSE(check_path(scopes, dirs, std::string(p("home/u/a")) + std::string("\0/../../x", 9)).ok());

    shell::CallScopes odd;
    odd.allow = {nlohmann::json("$NOPE/**"), nlohmann::json{{"url", p("home/u") + "/**"}}, nlohmann::json(42),
                 nlohmann::json("relative/**"), nlohmann::json(windows ? "/home/**" : "C:\\**")};
    EXPECT_FALSE(check_path(odd, dirs, p("home/u/sub/file.txt")).ok()) << "no entry of that list is a usable pattern";

    shell::BaseDirs no_home = dirs;
    no_home.home.clear();
    no_home.app_data.clear();
    EXPECT_FALSE(check_path(scopes, no_home, p("home/u/sub/file.txt")).ok()) << "an unknown base folder matches nothing";
}

// A base folder other than home that is the home folder or holds it would admit home itself (and,
// for "/", everything): GLib answers the home folder for the download folder when the user's
// folder settings say so.
TEST_F(PathScope, ABaseFolderThatIsOrHoldsHomeIsNotAdmitted) {
    if (links) { ASSERT_TRUE(tltest::make_folder_link(root / "home/u", root / "home_link")); }
    struct Case {
        fs::path shell::BaseDirs::*base;
        fs::path value;
        std::string path;
        bool allowed;
        const char* why;
    };
    const Case cases[] = {
        {&shell::BaseDirs::download, root / "home/u/Downloads", "home/u/Downloads", true, "an ordinary download folder"},
        {&shell::BaseDirs::download, root / "home/u", "home/u", false, "the download folder is home"},
        {&shell::BaseDirs::download, root / "home/u/", "home/u", false, "home spelt with a trailing slash"},
        {&shell::BaseDirs::download, root / "home_link", "home/u", false, "home reached through a link"},
        {&shell::BaseDirs::download, root / "home/u", "home/u/sub/file.txt", true, "below home, as $HOME/** says"},
        {&shell::BaseDirs::download, root / "home/u", "home/u/.ssh/id", false, "a hidden name below home"},
        {&shell::BaseDirs::temp, root / "home", "home/u2/x", false, "a temporary folder that holds home"},
        {&shell::BaseDirs::temp, "/", "outside/secret/key", false, "the root folder as temporary folder"},
        {&shell::BaseDirs::temp, root / "home/u2", "home/u2/x", true, "a sibling of home is no holder of it"},
        {&shell::BaseDirs::app_data, root / "home/u", "home/u", false, "the app-data folder is home"},
    };
    for (const auto& c : cases) {
        if (!links && c.value == root / "home_link") continue;
        shell::BaseDirs d = dirs;
        d.*c.base = c.value;
        auto r = check_path(scopes, d, p(c.path), LastLink::keep);
        EXPECT_EQ(r.ok(), c.allowed) << c.path << ": " << c.why;
    }
}

TEST_F(PathScope, DenyEntriesWin) {
    shell::CallScopes s = scopes;
    s.deny.push_back(nlohmann::json{{"path", "$HOME/sub/**"}});
    EXPECT_FALSE(check_path(s, dirs, p("home/u/sub/file.txt")).ok());
    EXPECT_TRUE(check_path(s, dirs, p("home/u/other.txt")).ok());
}

}  // namespace
