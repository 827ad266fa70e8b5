/*
 * Gives the bytes the file system holds for a file, from its count of 512-byte blocks.
 */
#include <sys/stat.h>

#include "support/allocated_size.h"

namespace tltest {

std::uint64_t allocated_bytes(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

bool sets_room_aside() { return true; }

}  // namespace tltest
