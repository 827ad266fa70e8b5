#pragma once
// A clean stage for download tests: a temporary folder holding the served files ("srv"), the
// game folder ("game") and APPDATA ("appdata"), the working directory moved into it (the trace
// file lands there), and the process-wide download state reset before and after.

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace tltest {

class DownloadEnv {
public:
    DownloadEnv();
    ~DownloadEnv();
    DownloadEnv(const DownloadEnv&) = delete;
    DownloadEnv& operator=(const DownloadEnv&) = delete;

    std::filesystem::path srv() const { return m_dir / "srv"; }
    std::filesystem::path game() const { return m_dir / "game"; }
    std::filesystem::path state_file() const { return m_dir / "appdata" / "tessalylauncher" / "download_state.json"; }
    std::filesystem::path trace_file() const { return m_dir / "backend_error_trace.log"; }

    // Writes `content` to srv/<name> and gives it back.
    std::string serve(const std::string& name, std::string content) const;

private:
    TempDir m_dir;
    std::filesystem::path m_old_cwd;
    std::optional<std::string> m_old_appdata;
};

std::string read_file(const std::filesystem::path& p);
// Bytes that differ along their length, so a shifted or truncated copy never compares equal.
std::string pattern_bytes(std::size_t n);
void reset_download_state();

}  // namespace tltest
