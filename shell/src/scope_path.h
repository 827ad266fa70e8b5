#pragma once
// The file-system scope: a path from the page is resolved to the physical path it names before it
// is matched, and the services act on that resolved path only, so neither a spelling ("..", "//",
// ".") nor a symbolic link can take a call outside the allowed folders.

#include <filesystem>
#include <string_view>

#include "scope_glob.h"
#include "platform/result.h"
#include "shell/service.h"

namespace shell::scope {

enum class LastLink {
    follow,  // the call acts on what the last name points to (read, write, exists)
    keep,    // the call acts on the last name itself (remove deletes a link, not its target)
};

// The physical form of `p` (platform::physical_path): absolute, every link resolved (the last one
// per `last`), names that do not exist yet kept as written.
platform::Result<std::filesystem::path> resolve_physical(const std::filesystem::path& p, LastLink last = LastLink::follow);

// A path pattern of the capability list with its base-folder variable ($HOME, $APPDATA, $DOWNLOAD,
// $TEMP) expanded and its fixed leading folders resolved like a path. Nothing when the pattern
// names an unknown variable or an empty base folder, or is not absolute here (the Windows drive
// patterns on Linux).
std::optional<std::string> expand_path_pattern(std::string_view pattern, const BaseDirs& dirs);

// The base folders that a pattern may stand on: `dirs` with every one but the home folder emptied
// when it is the home folder or holds it. GLib answers the home folder for the download folder
// when the user's folder settings say so, and "$DOWNLOAD" would then admit the home folder itself,
// which "$HOME/**" leaves out (and a "/" would admit everything).
BaseDirs admitted_bases(const BaseDirs& dirs);

// The pattern text of one scope value: a bare text or a record {"path": text}; nothing otherwise.
std::optional<std::string> path_pattern_of(const nlohmann::json& value);

// The scope's patterns expanded once, for a call that matches many paths (a recursive removal).
class PathMatcher {
public:
    PathMatcher(const CallScopes& scopes, const BaseDirs& dirs);
    // Whether a physical path (as resolve_physical gives it) is allowed: an allow entry matches
    // and no deny entry does.
    bool allows(const std::filesystem::path& physical) const;

private:
    std::vector<std::string> m_allow;
    std::vector<std::string> m_deny;
};

// Resolves `path` and matches it against the scope: allowed when an allow entry matches and no
// deny entry does. On success the resolved path, which is the one to act on; otherwise the
// forbidden-path error naming `path`.
platform::Result<std::filesystem::path> check_path(const CallScopes& scopes, const BaseDirs& dirs, std::string_view path,
                                         LastLink last = LastLink::follow);

}  // namespace shell::scope
