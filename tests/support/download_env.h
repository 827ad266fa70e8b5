#pragma once
// A clean stage for download tests: a temporary folder holding the served files ("srv"), the
// game folder and a user profile whose data folder the back end's state files go to
// (support/user_profile.h), with plain names or a player's (support/stage_names.h); the working
// directory moved into it (the trace file lands there: the root with plain names, the profile
// with a player's), and the process-wide download state reset before and after.

#include <filesystem>
#include <optional>
#include <string>

#include "support/stage_names.h"
#include "support/temp_dir.h"
#include "support/user_profile.h"

namespace tltest {

class DownloadEnv {
public:
    explicit DownloadEnv(StageNames names = StageNames::plain);
    ~DownloadEnv();
    DownloadEnv(const DownloadEnv&) = delete;
    DownloadEnv& operator=(const DownloadEnv&) = delete;

    std::filesystem::path srv() const { return m_dir / "srv"; }
    std::filesystem::path game() const { return m_dir / game_below_root(m_names); }
    // The game folder as the text the page sends.
    std::string game_text() const;
    std::filesystem::path state_file() const { return m_profile.state_file("download_state.json"); }
    std::filesystem::path trace_file() const { return m_cwd / "backend_error_trace.log"; }
    const UserProfile& profile() const { return m_profile; }

    // Writes `content` to srv/<name> and gives it back.
    std::string serve(const std::string& name, std::string content) const;

private:
    StageNames m_names;
    TempDir m_dir;
    std::filesystem::path m_old_cwd;
    UserProfile m_profile;
    std::filesystem::path m_cwd;
};

std::string read_file(const std::filesystem::path& p);
// Bytes that differ along their length, so a shifted or truncated copy never compares equal.
std::string pattern_bytes(std::size_t n);
void reset_download_state();

}  // namespace tltest
