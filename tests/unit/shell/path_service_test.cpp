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
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {path_join({"/data/com.quillmoor", "assets", "videos", "bg4.mp4"}), "/data/com.quillmoor/assets/videos/bg4.mp4"},
        {path_join({"/data/app", "/etc/passwd"}), "/data/app/etc/passwd"},
        {path_join({"/data/app/", "", "a//b/"}), "/data/app/a/b"},
        {path_join({"/data/app", "../../x"}), "/x"},
        {path_join({}), "."},
        {path_normalize("/a/./b/../c/"), "/a/c"},
        {path_normalize("a/../.."), ".."},
        {path_normalize("/../x"), "/x"},
        {path_normalize(""), "."},
        {path_normalize("/"), "/"},
        {path_basename("/a/b/file.tar.gz"), "file.tar.gz"},
        {path_basename("/a/b/file.tar.gz", ".gz"), "file.tar"},
        {path_basename("/a/b/", ""), "b"},
        {path_basename(".gz", ".gz"), ".gz"},
        {path_basename("/"), ""},
        {path_dirname("/a/b/c.txt"), "/a/b"},
        {path_dirname("/a/b/"), "/a"},
        {path_dirname("c.txt"), "."},
        {path_dirname("/c.txt"), "/"},
        {path_dirname("/"), "/"},
        {path_extname("/a/b.c/file.mp4"), ".mp4"},
        {path_extname("/a/b.c/file"), ""},
        {path_extname(".bashrc"), ""},
        {path_extname("archive.tar.gz"), ".gz"},
        {path_resolve({"/a", "b", "/c", "d/../e"}), "/c/e"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/y"));
    EXPECT_FALSE(path_is_absolute("C:\\KrellVD"));
    EXPECT_EQ(path_resolve({"x"}), (fs::current_path() / "x").string());
}

TEST(PathAndAppGroups, AnswerThroughTheCapabilityCheck) {
    tltest::FakeServiceEnv env;
    env.base_dirs = {"/home/u", "/home/u/.local/share/com.quillmoor", "/home/u/Downloads", "/tmp"};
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
        {path, "resolve_directory", {{"directory", "appData"}}, true, "/home/u/.local/share/com.quillmoor"},
        {path, "resolve_directory", {{"directory", "home"}}, true, "/home/u"},
        {path, "resolve_directory", {{"directory", "download"}}, true, "/home/u/Downloads"},
        {path, "resolve_directory", {{"directory", "temp"}}, true, "/tmp"},
        {path, "resolve_directory", {{"directory", "config"}}, false,
         "plugin:path|resolve_directory: unknown directory config"},
        {path, "resolve_directory", json::object(), false, "plugin:path|resolve_directory: missing required key directory"},
        {path, "join", {{"paths", {"/home/u/.local/share/com.quillmoor", "assets", "images", "logo.png"}}}, true,
         "/home/u/.local/share/com.quillmoor/assets/images/logo.png"},
        {path, "join", {{"paths", {"a", 1}}}, false, "plugin:path|join: key paths must be a list of strings"},
        {path, "basename", {{"path", "/a/b.mp4"}, {"ext", ".mp4"}}, true, "b"},
        {path, "is_absolute", {{"path", "/a"}}, true, true},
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
