#include "support/download_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "launcher/process/process_state.h"

namespace tltest {

DownloadEnv::DownloadEnv() : m_old_cwd(std::filesystem::current_path()) {
    if (const char* old = std::getenv("APPDATA")) m_old_appdata = old;
    std::filesystem::create_directories(srv());
    std::filesystem::create_directories(game());
    setenv("APPDATA", (m_dir / "appdata").c_str(), 1);
    std::filesystem::current_path(m_dir.path());
    reset_download_state();
}

DownloadEnv::~DownloadEnv() {
    reset_download_state();
    std::filesystem::current_path(m_old_cwd);
    if (m_old_appdata) setenv("APPDATA", m_old_appdata->c_str(), 1);
    else unsetenv("APPDATA");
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
