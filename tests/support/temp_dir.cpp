/*
 * Creates uniquely named temporary folders, removes them with their contents, and picks a base
 * folder outside the launcher's drive scope for tests that need one.
 */
#include "support/temp_dir.h"

#include <random>
#include <string>

#include "platform/paths.h"
#include "platform/process.h"

namespace tltest {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    // create_directory reports whether it made the folder, so a name taken meanwhile is skipped.
    std::random_device random;
    // Each name takes two random numbers; after 100 taken or failed names the program ends with a
    // message.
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

OffScopeBase off_scope_base() {
    if (platform::native_style != platform::PathStyle::windows) return {std::filesystem::temp_directory_path(), {}};
    const std::filesystem::path build = platform::from_text(TL_BINARY_DIR);
    const std::string drive = platform::to_text(build.root_name());
    // OR-ing 0x20 folds an ASCII drive letter to lower case, so "C:" and "e:" both count as
    // admitted; "Z:" under Wine falls through to the build folder.
    if (drive.size() == 2 && drive[1] == ':' && (drive[0] | 0x20) >= 'c' && (drive[0] | 0x20) <= 'g')
        return {std::nullopt, "the build folder is on " + drive + ", which the launcher's scope admits whole"};
    return {build, {}};
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace tltest
