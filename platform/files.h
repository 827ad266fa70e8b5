#pragma once
// File operations whose exact behaviour matters to the launcher (which kinds of entry they act
// on, the error text they give).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Whether the file system reports metadata for the path (following links): an entry of any
// kind counts, a folder too.
bool path_exists(const std::filesystem::path& p);

// Takes the read-only, hidden and system attributes off a file, which make Windows refuse to
// delete or replace it (hidden and system: to create a file over it) where POSIX lets its owner
// do so; gives whether it took any. For the operations whose job is to delete or replace the
// file, once, when the system has refused them. A folder, a missing file, and every file on
// POSIX, are left as they are (false).
bool clear_blocking_attributes(const std::filesystem::path& p);

// Deletes a file, a read-only, hidden or system one too; fails on a folder (unlike
// std::filesystem::remove, which also takes an empty one). The error is the system's text.
platform::Result<void> remove_file(const std::filesystem::path& p);

// Replaces the whole content of the file with `data` (creating it, or truncating it, a
// read-only, hidden or system one too); the system's text on failure.
// The file is never reached through a link: a symbolic link (a reparse point on Windows) at the
// path fails the opening, and a file with another name (a hard link) or one that is not a plain
// file fails with `not_own_plain_file`, so a link planted in a shared folder leaves its target as
// it was.
platform::Result<void> write_whole_file(const std::filesystem::path& p, std::string_view data);
inline constexpr std::string_view not_own_plain_file = "not a plain file of its own (a link, a folder or a device)";

// Creates the file with `data` as its content; fails when the path already exists, so no other
// writer can be sharing it. The system's text on failure; a file that was created but not
// fully written is removed.
platform::Result<void> write_new_file(const std::filesystem::path& p, std::string_view data);

// Gives `from` the name `to` in one step, replacing a file of that name (rename(2); MoveFileEx
// with MOVEFILE_REPLACE_EXISTING on Windows): a reader of `to` sees the old file or the new one.
platform::Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a file of at most `max_bytes`, read from one opening: a file replaced
// while it is read gives the old content or the new one, never a mix of the two. A longer file
// fails with "file too large".
platform::Result<std::string> read_small_file(const std::filesystem::path& p, std::size_t max_bytes);

// Like write_whole_file, but the file is never seen half written and survives a power cut: the
// data goes to a new temporary file beside it (Replacement, placed_files.h), flushed to disk,
// which then takes the file's name in one replacing step. Readers see the old content or the
// new one, writers at the same time never share a temporary file (the last rename wins), and a
// temporary file that a killed writer left goes with the next write. The folder must exist.
platform::Result<void> replace_file_contents(const std::filesystem::path& p, std::string_view data);

}  // namespace platform
