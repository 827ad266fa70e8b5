#include "services/path_text.h"

#include <filesystem>

#include "platform/paths.h"

namespace shell::services {

namespace fs = std::filesystem;

namespace {
std::string_view strip_trailing(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}
}  // namespace

std::string path_normalize(std::string_view path) {
    if (path.empty()) return ".";
    std::string out = platform::from_text(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.empty() ? "." : out;
}

std::string path_join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts) {
    std::error_code ec;
    fs::path out = fs::current_path(ec);
    for (const auto& part : parts) {
        if (part.empty()) continue;
        out /= platform::from_text(part);  // an absolute part replaces what came before
    }
    return path_normalize(out.string());
}

std::string path_basename(std::string_view path, std::string_view ext) {
    std::string_view p = strip_trailing(path);
    if (p == "/") return "";
    auto slash = p.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string path_dirname(std::string_view path) {
    std::string_view p = strip_trailing(path);
    if (p.empty()) return ".";
    if (p == "/") return "/";
    auto slash = p.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view dir = strip_trailing(p.substr(0, slash));
    return dir.empty() ? "/" : std::string(dir);
}

std::string path_extname(std::string_view path) {
    std::string name = path_basename(path);
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

bool path_is_absolute(std::string_view path) { return platform::from_text(path).is_absolute(); }

}  // namespace shell::services
