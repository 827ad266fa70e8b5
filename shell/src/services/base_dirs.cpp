// The base folders follow the environment at each call; GLib's equivalents keep the first HOME
// they see for the whole process, which would pin every later reader to it.
#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "platform/environment.h"
#include "platform/paths.h"
#include "shell/services.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
    auto v = platform::env_text(name);
    if (!v || v->empty()) return std::nullopt;
    fs::path p = platform::from_text(*v);
    if (!p.is_absolute()) return std::nullopt;  // the XDG rules ignore relative values
    return p;
}

fs::path home_dir() {
    if (auto h = absolute_env("HOME")) return *h;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

// XDG_DOWNLOAD_DIR in the user's folder settings: a quoted "$HOME/..." or absolute path.
std::optional<fs::path> configured_download_dir(const fs::path& home) {
    fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    while (in && std::getline(in, line)) {
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value.starts_with("/")) return fs::path(value);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

BaseDirs default_base_dirs(std::string_view identifier) {
    BaseDirs d;
    d.home = home_dir();
    d.app_data = absolute_env("XDG_DATA_HOME").value_or(d.home / ".local/share") / platform::from_text(identifier);
    d.download = configured_download_dir(d.home).value_or(d.home / "Downloads");
    std::error_code ec;
    d.temp = fs::temp_directory_path(ec);
    if (ec) d.temp = "/tmp";
    return d;
}

nlohmann::json app_info_of(const Identity& identity) {
    return {{"name", identity.product_name},
            {"version", identity.version},
            {"identifier", identity.identifier},
            {"bundleType", identity.bundle_type}};
}

}  // namespace shell
