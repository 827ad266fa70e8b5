// The file-system scope on any path the page could send: whatever the spelling, a path the scope
// admits resolves to a place inside one of the allowed base folders. The sandbox has links that
// point out of the allowed folders, so a match that followed one would show here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/app_context.h"
#include "scope_path.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
    Sandbox() {
        root = fs::temp_directory_path() / ("tl-fs-scope-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(root / "home/.local/share/com.quillmoor/assets");
        fs::create_directories(root / "home/Downloads");
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "outside/secret");
        std::error_code ec;
        fs::create_directory_symlink(root / "outside", root / "home/.local/share/com.quillmoor/out", ec);
        fs::create_directory_symlink("../../outside", root / "tmp/up", ec);
        fs::create_symlink(root / "outside/secret/file", root / "home/Downloads/file-link", ec);
        dirs.home = root / "home";
        dirs.app_data = root / "home/.local/share/com.quillmoor";
        dirs.download = root / "home/Downloads";
        dirs.temp = root / "tmp";
        for (const auto& [group, scope] : tl::launcher_capabilities().global_scopes) {
            if (group == "fs") {
                scopes.allow = scope.allow;
                scopes.deny = scope.deny;
            }
        }
    }
    fs::path root;
    shell::BaseDirs dirs;
    shell::CallScopes scopes;
};

bool inside(const fs::path& p, const fs::path& base) {
    auto b = fs::weakly_canonical(base);
    auto rel = p.lexically_relative(b);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox box;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    // Fuzz inputs spell paths relative to the sandbox root when they start with "@".
    if (!text.empty() && text[0] == '@') text = (box.root / text.substr(1)).string();
    for (auto last : {shell::scope::LastLink::follow, shell::scope::LastLink::keep}) {
        auto r = shell::scope::check_path(box.scopes, box.dirs, text, last);
        if (!r.ok()) continue;
        const fs::path& p = *r;
        // The physical path must be inside an allowed folder; the link itself may be named under
        // "keep", but then p is the link's own path, which is inside too.
        if (!(inside(p, box.dirs.home) || inside(p, box.dirs.app_data) || inside(p, box.dirs.download) ||
              inside(p, box.dirs.temp) || fs::weakly_canonical(p) == fs::weakly_canonical(box.dirs.temp) ||
              fs::weakly_canonical(p) == fs::weakly_canonical(box.dirs.download) ||
              fs::weakly_canonical(p) == fs::weakly_canonical(box.dirs.app_data))) {
            __builtin_trap();
        }
    }
    return 0;
}
