#include "support/temp_dir.h"

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace tltest {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tl-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) platform::fatal("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace tltest
