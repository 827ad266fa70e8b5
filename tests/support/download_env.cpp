/*
 * Sets up the download stage and takes it down again, and gives the helpers that download tests
 * use to make and compare file contents.
 */
#include "support/download_env.h"

#include <fstream>
#include <sstream>

#include "launcher/process/process_state.h"
#include "platform/paths.h"

namespace tltest {

// The members are built in the order they are declared: m_profile needs m_dir, and m_cwd needs
// m_profile, so moving those declarations would break this.
DownloadEnv::DownloadEnv(StageNames names)
    : m_names(names),
      m_old_cwd(std::filesystem::current_path()),
      m_profile(m_dir / profile_below_root(names)),
      m_cwd(names == StageNames::plain ? m_dir.path() : m_profile.folder()) {
    std::filesystem::create_directories(srv());
    std::filesystem::create_directories(game());
    std::filesystem::current_path(m_cwd);
    reset_download_state();
}

DownloadEnv::~DownloadEnv() {
    // The state is reset first, while the working directory is still the stage's.
    reset_download_state();
    std::filesystem::current_path(m_old_cwd);
}

std::string DownloadEnv::game_text() const { return platform::to_text(game()); }

std::string DownloadEnv::serve(const std::string& name, std::string content) const {
    std::ofstream(srv() / platform::from_text(name), std::ios::binary) << content;
    return content;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    // The i/997 step shifts the byte pattern every 997 bytes, so it does not simply repeat every
    // 256. For example, i=2 gives 262 & 0xFF = 6, and i=997 gives (130607 + 1) & 0xFF = 48.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    return s;
}

void reset_download_state() {
    tl::PAUSED().set(false);
    tl::CANCEL().set(false);
    tl::DOWNLOAD_STATE().set({});
    tl::EXTRACTION_CANCELLED.exchange(false);
}

}  // namespace tltest
