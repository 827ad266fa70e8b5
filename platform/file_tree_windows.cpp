#include "platform/file_tree.h"

namespace platform {

// Not built yet: a sound form opens every entry relative to its opened folder (NtCreateFile with
// a root directory handle and FILE_OPEN_REPARSE_POINT) and deletes it by handle, so that a
// junction put in a folder's place is never entered; removing by path names, as
// RemoveDirectoryW and DeleteFileW do, would follow one. Until then a recursive removal is
// refused and deletes nothing.
shell::Result<FileTree> FileTree::read(const std::filesystem::path&) {
    return shell::err("removing a folder tree is not supported on Windows yet");
}

shell::Result<void> FileTree::remove() const { return shell::err("removing a folder tree is not supported on Windows yet"); }

}  // namespace platform
