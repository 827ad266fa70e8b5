// Files of the disk by URL reach exactly what the file-system scope admits, under its rules:
// links resolved before matching, no wildcard over a dot-name; a refused file answers like a
// missing one.

#include <gtest/gtest.h>

#include <fstream>

#include "local_file_answer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string url_of(const fs::path& p) {
    std::string out = "/";
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
        else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

TEST(LocalFileAnswer, OnlyWhatTheFileScopeAdmits) {
    tltest::TempDir dir;
    const fs::path app_data = dir / "home" / ".local" / "share" / "com.quillmoor";
    const fs::path video = app_data / "assets" / "videos" / "intro.mp4";
    write(video, "video");
    write(dir / "home" / ".ssh" / "id_rsa", "key");
    write(dir / "home" / "notes.txt", "notes");
    write(dir / "outside" / "secret.txt", "secret");
    fs::create_symlink(dir / "home" / ".ssh" / "id_rsa", app_data / "assets" / "key.mp4");
    fs::create_symlink(dir / "outside" / "secret.txt", dir / "home" / "secret.txt");
    fs::create_symlink(dir / "home" / "notes.txt", dir / "outside" / "notes-link.txt");

    shell::LocalFileAccess access{true, {}, {}};
    access.dirs.home = dir / "home";
    access.dirs.app_data = app_data;
    access.scope.allow = {"$HOME/**", nlohmann::json{{"path", "$APPDATA"}}, nlohmann::json{{"path", "$APPDATA/**"}}};

    struct Case {
        fs::path file;
        unsigned status;
    };
    const Case cases[] = {
        {video, 200},                                          // the media cache, under a dot-folder the pattern names
        {dir / "home" / "notes.txt", 200},
        {dir / "outside" / "notes-link.txt", 200},             // a link outside that leads inside
        {dir / "home" / ".ssh" / "id_rsa", 404},               // "**" does not reach into dot-folders
        {app_data / "assets" / "key.mp4", 404},                // a link in the cache to the key
        {dir / "home" / "secret.txt", 404},                    // a link out of the scope
        {dir / "home" / "x" / ".." / ".." / "outside" / "secret.txt", 404},
        {dir / "outside" / "secret.txt", 404},
        {"/etc/passwd", 404},
        {dir / "home" / "absent.mp4", 404},                    // missing: the same answer
        {dir / "home", 404},                                   // a folder
    };
    for (const auto& c : cases) {
        auto a = shell::answer_local_file(url_of(c.file), std::nullopt, access);
        EXPECT_EQ(a.status, c.status) << c.file;
        if (a.body) g_bytes_unref(a.body);
    }

    access.enabled = false;
    auto off = shell::answer_local_file(url_of(video), std::nullopt, access);
    EXPECT_EQ(off.status, 404u);
    EXPECT_EQ(off.body, nullptr);
    EXPECT_EQ(shell::refused_origin().status, 403u);
}

}  // namespace
