/*
 * Makes links as std::filesystem symbolic links, reporting failures through error codes rather
 * than exceptions; links can always be made here, and lchown changes the owner of the link itself.
 */
#include "support/links.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tltest {

namespace fs = std::filesystem;

std::optional<std::string> no_links_here() { return std::nullopt; }

bool make_folder_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

bool make_file_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
}

std::optional<std::string> give_link_to_another_user(const fs::path& link) {
    constexpr uid_t nobody = 65534;
    if (::lchown(link.c_str(), nobody, nobody) == 0) return std::nullopt;
    return std::string("the link cannot be given to another user (root only): ") + std::strerror(errno);
}

bool is_link(const fs::path& p) {
    std::error_code ec;
    // A path that does not exist gives a not_found status, so it counts as no link.
    return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace tltest
