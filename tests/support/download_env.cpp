#include "support/download_env.h"

#include <fstream>
#include <sstream>

#include "launcher/process/process_state.h"
#include "platform/environment.h"

namespace tltest {

DownloadEnv::DownloadEnv() : m_old_cwd(std::filesystem::current_path()) {
    m_old_appdata = platform::env_text("APPDATA");
    std::filesystem::create_directories(srv());
    std::filesystem::create_directories(game());
    platform::set_env_text("APPDATA", platform::to_text(m_dir / "appdata"));
    std::filesystem::current_path(m_dir.path());
    reset_download_state();
}

DownloadEnv::~DownloadEnv() {
    reset_download_state();
    std::filesystem::current_path(m_old_cwd);
    platform::set_env_text("APPDATA", m_old_appdata);
}

std::string DownloadEnv::serve(const std::string& name, std::string content) const {
    std::ofstream(srv() / name, std::ios::binary) << content;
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
