#include <windows.h>

#include "support/file_link.h"

namespace tltest {

bool plant_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    // libstdc++ makes no links on Windows; the system call does, when allowed.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
    DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace tltest
