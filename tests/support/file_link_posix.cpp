/*
 * Makes a symbolic link with std::filesystem; a failure throws filesystem_error rather than giving
 * false.
 */
#include "support/file_link.h"

namespace tltest {

bool plant_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::filesystem::create_symlink(target, link);
    return true;
}

}  // namespace tltest
