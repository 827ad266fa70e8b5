#pragma once
// A user profile folder whose data folder the process finds for the object's life, the way a
// player's system names it: on Windows APPDATA is <profile>\AppData\Roaming; elsewhere APPDATA
// is unset and XDG_DATA_HOME is <profile>/.local/share (HOME stays, as child processes such as
// the fixture server's interpreter may look things up below it). The old values come back at
// the end. Tests that use it must not run their cases on several threads at once.

#include <filesystem>
#include <string_view>

#include "support/scoped_env.h"

namespace tltest {

class UserProfile {
public:
    explicit UserProfile(std::filesystem::path profile);

    const std::filesystem::path& folder() const { return m_profile; }
    std::filesystem::path data_folder() const;
    // Where the back end's state files live: the data folder's "tessalylauncher".
    std::filesystem::path state_folder() const { return data_folder() / "tessalylauncher"; }
    std::filesystem::path state_file(std::string_view name) const;

private:
    std::filesystem::path m_profile;
    ScopedEnv m_appdata;
    ScopedEnv m_xdg_data_home;
};

}  // namespace tltest
