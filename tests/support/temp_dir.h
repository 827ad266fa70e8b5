#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <optional>
#include <string>

namespace tltest {

class TempDir {
public:
    TempDir();
    // Under `base` instead (which must exist).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A folder for a TempDir that the launcher's file-system scope does not admit as a whole: on
// Windows it admits every drive from C: to G:, so a test of what the scope refuses needs a folder
// on another drive: the build folder's (Z: under Wine). On POSIX the system's temporary folder.
// Nothing, with the reason, when there is none: the test skips.
struct OffScopeBase {
    std::optional<std::filesystem::path> folder;
    std::string why_none;
};
OffScopeBase off_scope_base();

}  // namespace tltest
