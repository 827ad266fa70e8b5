/*
 * Computes the platform's data folder below a profile, sets only that platform's variable to it,
 * creates it, and derives the state paths from it.
 */
#include "support/user_profile.h"

#include "platform/paths.h"

namespace tltest {

namespace {

constexpr bool windows = platform::native_style == platform::PathStyle::windows;

std::filesystem::path data_folder_of(const std::filesystem::path& profile) {
    return windows ? profile / "AppData" / "Roaming" : profile / ".local" / "share";
}

// Gives nullopt for the variable the platform does not use, which the header describes as left
// unset.
std::optional<std::string> text_if(bool set, const std::filesystem::path& p) {
    if (!set) return std::nullopt;
    return platform::to_text(p);
}

}  // namespace

// m_profile is declared before both ScopedEnv members, so it has already been moved in when they
// read it.
UserProfile::UserProfile(std::filesystem::path profile)
    : m_profile(std::move(profile)),
      m_appdata("APPDATA", text_if(windows, data_folder_of(m_profile))),
      m_xdg_data_home("XDG_DATA_HOME", text_if(!windows, data_folder_of(m_profile))) {
    // Created up front so that the state folder's parent exists; folders that already exist are
    // kept.
    std::filesystem::create_directories(data_folder_of(m_profile));
}

std::filesystem::path UserProfile::data_folder() const { return data_folder_of(m_profile); }

std::filesystem::path UserProfile::state_file(std::string_view name) const {
    return state_folder() / platform::from_text(name);
}

}  // namespace tltest
