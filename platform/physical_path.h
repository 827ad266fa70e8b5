#pragma once
// The path that the file system will actually reach for a path text: what a scope check matches,
// so that neither a spelling nor a link takes a call outside the folders it allows.

#include <filesystem>

#include "platform/result.h"

namespace platform {

// The physical form of `p`: absolute (against the working directory), every link resolved and
// the rest kept as written for names that do not exist yet. With `follow_last` false the last
// name itself is not followed (a call that acts on a link, not on its target).
//
// POSIX: symbolic links are resolved component by component, ".." is taken from the physical
// parent, as the kernel does. Windows: ".." is taken by name first, as the system does before it
// opens anything, then the longest existing folder is opened and named by the system (every
// symbolic link, junction and mount point on the way resolved, an 8.3 short name given in its
// long form); a name that exists but cannot be opened through (a link whose target is missing)
// is refused rather than written through.
//
// Fails with "cannot resolve <p>: ..." when a link loop, an unreadable folder or such a link
// keeps the path from being resolved.
platform::Result<std::filesystem::path> physical_path(const std::filesystem::path& p, bool follow_last = true);

}  // namespace platform
