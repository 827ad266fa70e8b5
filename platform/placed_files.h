#pragma once
// Files put in place inside a folder tree: written under a temporary name beside their
// destination, flushed, then given the destination's name in one replacing step, so a reader,
// a failed rename, a kill or a power cut finds the old file or the new one, never a mix or
// neither. Below the tree's root a link (on Windows a junction or another reparse point) is
// followed only when the user's own, as Linux's protected links are: a player who keeps a
// folder on another disk is served, and a link that someone else planted never carries a write
// outside the tree. The root itself may be a link (a storage folder moved to another disk).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "shell/result.h"

namespace platform {

// The error text of a file opened for writing through a link at its own name.
inline constexpr const char* link_refusal = "path passes through a link";
// The start of the error text of a path that meets a link below the root that is not the
// user's own; the link's path follows.
inline constexpr std::string_view foreign_link_refusal = "refusing a link that another user owns: ";
// Whether a failure is one of the two refusals above.
bool is_link_refusal(std::string_view error);

// The temporary name of a replacement of `name`: a fixed stem (the name, cut to leave room), our
// own mark and 16 random hex digits, "{stem}.tessaly-{hex}.tmp", so that a killed replacement's
// leftover is found again by the destination's name, and no player's or package's file is
// taken for one.
std::string temporary_name_for(std::string_view name);
// Whether `entry` is a temporary name that a replacement of `name` gives.
bool is_temporary_name_of(std::string_view entry, std::string_view name);
// Whether `entry` has the form of any replacement's temporary name. Such a name is never put in
// place (Replacement::begin refuses it), so a cleanup of leftovers never takes a file that was.
bool is_temporary_name(std::string_view entry);
inline constexpr const char* temporary_name_refusal = "the name is that of a temporary file";

// A folder below a root, reached without following a link past the root, and held open so that
// every operation below acts on that folder even when its path is changed meanwhile.
class Folder {
public:
    // `relative` is "" (the root itself) or components below it separated by "/" (or "\" on
    // Windows), without "." or "..". With `create`, missing folders are made on the way (never
    // inside a link's own target: a link to a missing folder, a disk not mounted, fails). A link
    // at a component is followed when the user owns it (or the system does: root, on Windows
    // SYSTEM or Administrators, whom no other user can act for); one of anyone else's fails
    // with foreign_link_refusal naming it. On POSIX the target is reached the same way, link by
    // link, at most 40 links for one path; on Windows the system resolves the target of the
    // checked reparse point, which stays held while the folder is open. Other failures carry
    // the system's text.
    static shell::Result<Folder> open(const std::string& root, std::string_view relative, bool create);

    Folder(Folder&&) noexcept;
    Folder& operator=(Folder&&) = delete;

    // A file of this folder opened for writing, created or truncated (never through a link at
    // its name: that fails with link_refusal).
    shell::Result<OutputFile> create_file(std::string_view name) const;
    // Gives `from` the name `to` in one step, replacing a file (or a link) of that name; the
    // old file is never removed first. On Windows a replacing rename with POSIX semantics where
    // the system offers it, else MoveFileEx, retried for a short while another opener holds
    // the target.
    shell::Result<void> rename_replacing(std::string_view from, std::string_view to) const;
    // Removes a file (never a folder) of this folder.
    shell::Result<void> remove_file(std::string_view name) const;
    // Whether this folder holds a folder of that name (a link to one does not count).
    bool has_folder(std::string_view name) const;
    // Fails, with the text that removing it as a file would give, when a folder stands at
    // `name`: a rename never puts a file in a folder's place.
    shell::Result<void> check_replaceable(std::string_view name) const;
    // Makes the names in this folder (a rename, a creation) durable.
    shell::Result<void> flush() const;
    // Makes everything written on this folder's file system durable in one step: what the
    // replacements committed with Flush::with_file_system hold once this has succeeded.
    shell::Result<void> flush_file_system() const;

    // Removes the temporary files that killed replacements of `name` left in this folder; the
    // folder is listed once, at the first call, so a run over many names stays linear.
    void remove_leftovers_of(std::string_view name) const;

    const std::string& path() const { return m_path; }

private:
    struct Handle;
    struct HandleDeleter {
        void operator()(Handle* handle) const;
    };
    using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;
    Folder(HandlePtr handle, std::string path);
    friend class Replacement;

    // The leftovers of `name`, taken out of the listing made at the first call by `list_names`.
    std::vector<std::string> take_leftovers(std::string_view name,
                                            const std::function<std::vector<std::string>()>& list_names) const;

    HandlePtr m_handle;
    std::string m_path;  // for messages and for the Windows API, which takes paths
    mutable std::mutex m_leftovers_mutex;
    mutable std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> m_leftovers;
};

// One file being put in place: the data goes to a temporary file of this folder, which takes
// the destination's name at commit. Dropped uncommitted, it removes its temporary file and the
// destination stays as it was.
class Replacement {
public:
    enum class Flush {
        now,               // durable when commit returns
        with_file_system,  // durable once the folder's flush_file_system() has succeeded
    };

    // Fails, touching nothing, for a `name` of the temporary form (is_temporary_name).
    static shell::Result<Replacement> begin(std::shared_ptr<const Folder> folder, std::string name);

    Replacement(Replacement&&) noexcept;
    Replacement& operator=(Replacement&&) = delete;
    ~Replacement();

    OutputFile& file() { return *m_file; }
    // The data to disk (Flush::now; on Windows always, which has no file-system flush for
    // unprivileged programs). The system's text on failure; the destination is untouched.
    shell::Result<void> flush(Flush how);
    // The temporary file takes the destination's name, then (Flush::now) the name is made
    // durable and leftovers of earlier replacements are removed. On failure the temporary file
    // is removed and the destination is untouched.
    shell::Result<void> put_in_place(Flush how);

private:
    Replacement(std::shared_ptr<const Folder> folder, std::string name, std::string temp, OutputFile file);

    std::shared_ptr<const Folder> m_folder;
    std::string m_name;
    std::string m_temp;
    std::optional<OutputFile> m_file;  // empty once closed
    bool m_done = false;
};

}  // namespace platform
