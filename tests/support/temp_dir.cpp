#include "support/temp_dir.h"

#include <random>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"

namespace tltest {

TempDir::TempDir() {
    // create_directory reports whether it made the folder, so a name taken meanwhile is skipped.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("tl-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    platform::fatal("no temporary folder could be made under " + platform::to_text(base));
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace tltest
