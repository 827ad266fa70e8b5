// The path and app groups: base folders, path text operations and the program's identity.

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "services/path_text.h"
#include "shell/services.h"
#include "support/fake_service_env.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace shell::services;

namespace {

TEST(PathText, Operations) {
    constexpr auto posix = platform::PathStyle::posix;
    constexpr auto win = platform::PathStyle::windows;
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {path_join({"/data/com.quillmoor", "assets", "videos", "bg4.mp4"}, posix), "/data/com.quillmoor/assets/videos/bg4.mp4"},
        {path_join({"/data/app", "/etc/passwd"}, posix), "/data/app/etc/passwd"},
        {path_join({"/data/app/", "", "a//b/"}, posix), "/data/app/a/b"},
        {path_join({"/data/app", "../../x"}, posix), "/x"},
        {path_join({}, posix), "."},
        {path_normalize("/a/./b/../c/", posix), "/a/c"},
        {path_normalize("a/../..", posix), ".."},
        {path_normalize("/../x", posix), "/x"},
        {path_normalize("", posix), "."},
        {path_normalize("/", posix), "/"},
        {path_normalize("a\\b", posix), "a\\b"},
        {path_basename("/a/b/file.tar.gz", {}, posix), "file.tar.gz"},
        {path_basename("/a/b/file.tar.gz", ".gz", posix), "file.tar"},
        {path_basename("/a/b/", "", posix), "b"},
        {path_basename(".gz", ".gz", posix), ".gz"},
        {path_basename("/", {}, posix), ""},
        {path_dirname("/a/b/c.txt", posix), "/a/b"},
        {path_dirname("/a/b/", posix), "/a"},
        {path_dirname("c.txt", posix), "."},
        {path_dirname("/c.txt", posix), "/"},
        {path_dirname("/", posix), "/"},
        {path_extname("/a/b.c/file.mp4", posix), ".mp4"},
        {path_extname("/a/b.c/file", posix), ""},
        {path_extname(".bashrc", posix), ""},
        {path_extname("archive.tar.gz", posix), ".gz"},
        {path_resolve_from("/home/u", {"/a", "b", "/c", "d/../e"}, posix), "/c/e"},
        {path_resolve_from("/home/u", {"x"}, posix), "/home/u/x"},

        // The page joins the base folders the shell gave it, which on Windows are drive paths.
        {path_join({"C:\\Users\\Jos\u00E9\\AppData\\Roaming\\com.quillmoor", "assets", "videos", "bg4.mp4"}, win),
         "C:\\Users\\Jos\u00E9\\AppData\\Roaming\\com.quillmoor\\assets\\videos\\bg4.mp4"},
        {path_join({"C:/KrellVD/", "element//data/"}, win), "C:\\KrellVD\\element\\data"},
        {path_join({"C:\\KrellVD", "\\Windows\\x"}, win), "C:\\KrellVD\\Windows\\x"},
        {path_join({"C:\\KrellVD", "..\\..\\..\\x"}, win), "C:\\x"},
        {path_normalize("C:\\a\\.\\b\\..\\c\\", win), "C:\\a\\c"},
        {path_normalize("C:\\", win), "C:\\"},
        {path_normalize("c:/", win), "c:\\"},
        {path_normalize("C:..\\x", win), "C:..\\x"},
        {path_normalize("\\\\server\\share\\..\\x", win), "\\\\server\\share\\x"},
        {path_normalize("a\\..\\..", win), ".."},
        {path_basename("C:\\KrellVD\\valdrune.zip", ".zip", win), "valdrune"},
        {path_basename("C:\\KrellVD\\", {}, win), "KrellVD"},
        {path_basename("C:\\", {}, win), ""},
        {path_basename("C:x.zip", {}, win), "x.zip"},
        {path_dirname("C:\\KrellVD\\valdrune.zip", win), "C:\\KrellVD"},
        {path_dirname("C:\\KrellVD", win), "C:\\"},
        {path_dirname("C:\\", win), "C:\\"},
        {path_dirname("C:/KrellVD/element/", win), "C:/KrellVD"},
        {path_dirname("\\\\server\\share\\x", win), "\\\\server\\share\\"},
        {path_extname("C:\\a.b\\file", win), ""},
        {path_extname("C:\\KrellVD\\valdrune.zip", win), ".zip"},
        {path_resolve_from("C:\\KrellVD", {"element", "..\\x"}, win), "C:\\KrellVD\\x"},
        {path_resolve_from("C:\\KrellVD", {"D:\\Jogos", "x"}, win), "D:\\Jogos\\x"},
        {path_resolve_from("D:\\Jogos", {"\\KrellVD"}, win), "D:\\KrellVD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

    struct Absolute {
        const char* path;
        bool posix;
        bool windows;
    };
    for (const auto& a : {Absolute{"/x", true, false}, Absolute{"x/y", false, false}, Absolute{"C:\\KrellVD", false, true},
                          Absolute{"c:/KrellVD", false, true}, Absolute{"C:KrellVD", false, false},
                          Absolute{"\\KrellVD", false, false}, Absolute{"\\\\server\\share\\x", false, true}}) {
        EXPECT_EQ(path_is_absolute(a.path, posix), a.posix) << a.path;
        EXPECT_EQ(path_is_absolute(a.path, win), a.windows) << a.path;
    }
    EXPECT_EQ(path_resolve({"x"}), platform::to_text(fs::current_path() / "x"));
}

TEST(PathAndAppGroups, AnswerThroughTheCapabilityCheck) {
    // The base folders and what the page gets from them, in this system's own form.
    constexpr bool windows = platform::native_style == platform::PathStyle::windows;
    const std::string home = windows ? "C:\\Users\\u" : "/home/u";
    const std::string app_data = windows ? home + "\\AppData\\Roaming\\com.quillmoor" : home + "/.local/share/com.quillmoor";
    const std::string downloads = windows ? home + "\\Downloads" : home + "/Downloads";
    const std::string temp = windows ? home + "\\AppData\\Local\\Temp" : "/tmp";
    const std::string logo = windows ? app_data + "\\assets\\images\\logo.png" : app_data + "/assets/images/logo.png";
    const std::string absolute = windows ? "C:\\a" : "/a";
    tltest::FakeServiceEnv env;
    env.base_dirs = {platform::from_text(home), platform::from_text(app_data), platform::from_text(downloads),
                     platform::from_text(temp)};
    env.info = {{"name", "Tessaly Launcher"}, {"version", "1.0.1"}, {"identifier", "com.quillmoor"},
                {"bundleType", "nsis"}};
    auto caps = tl::launcher_capabilities();
    auto path = shell::path_service();
    auto app = shell::app_service();

    struct Case {
        const shell::ServiceGroup& group;
        const char* command;
        json args;
        bool ok;
        json value;
    };
    const Case cases[] = {
        {path, "resolve_directory", {{"directory", "appData"}}, true, app_data},
        {path, "resolve_directory", {{"directory", "home"}}, true, home},
        {path, "resolve_directory", {{"directory", "download"}}, true, downloads},
        {path, "resolve_directory", {{"directory", "temp"}}, true, temp},
        {path, "resolve_directory", {{"directory", "config"}}, false,
         "plugin:path|resolve_directory: unknown directory config"},
        {path, "resolve_directory", json::object(), false, "plugin:path|resolve_directory: missing required key directory"},
        {path, "join", {{"paths", {app_data, "assets", "images", "logo.png"}}}, true, logo},
        {path, "join", {{"paths", {"a", 1}}}, false, "plugin:path|join: key paths must be a list of strings"},
        {path, "basename", {{"path", absolute + "/b.mp4"}, {"ext", ".mp4"}}, true, "b"},
        {path, "is_absolute", {{"path", absolute}}, true, true},
        {app, "name", json::object(), true, "Tessaly Launcher"},
        {app, "version", json::object(), true, "1.0.1"},
        {app, "identifier", json::object(), true, "com.quillmoor"},
        {app, "bundle_type", json::object(), true, "nsis"},
        {app, "register_listener", json::object(), false, "plugin:app|register_listener is not supported by this shell"},
    };
    for (const auto& c : cases) {
        auto a = tltest::call_service(c.group, c.command, c.args, env, caps);
        EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args.dump() << ": " << a.value.dump();
        EXPECT_EQ(a.value, c.value) << c.command << " " << c.args.dump();
    }
}

}  // namespace
