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
#include "platform/result.h"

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
    static platform::Result<Folder> open(const std::string& root, std::string_view relative, bool create);

    Folder(Folder&&) noexcept;
    Folder& operator=(Folder&&) = delete;

    // A file of this folder opened for writing, created or truncated (never through a link at
    // its name: that fails with link_refusal).
    platform::Result<OutputFile> create_file(std::string_view name) const;
    // Gives `from` the name `to` in one step, replacing a file (or a link) of that name; the
    // old file is never removed first. On Windows a replacing rename with POSIX semantics where
    // the system offers it, else MoveFileEx, retried for a short while another opener holds
    // the target.
    platform::Result<void> rename_replacing(std::string_view from, std::string_view to) const;
    // Removes a file (never a folder) of this folder.
    platform::Result<void> remove_file(std::string_view name) const;
    // Whether this folder holds a folder of that name (a link to one does not count).
    bool has_folder(std::string_view name) const;
    // Fails, with the text that removing it as a file would give, when a folder stands at
    // `name`: a rename never puts a file in a folder's place.
    platform::Result<void> check_replaceable(std::string_view name) const;
    // Makes the names in this folder (a rename, a creation) durable.
    platform::Result<void> flush() const;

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
    friend class FlushBatch;

    // The leftovers of `name`, taken out of the listing made at the first call by `list_names`.
    std::vector<std::string> take_leftovers(std::string_view name,
                                            const std::function<std::vector<std::string>()>& list_names) const;

    HandlePtr m_handle;
    std::string m_path;  // for messages and for the Windows API, which takes paths
    mutable std::mutex m_leftovers_mutex;
    mutable std::optional<std::map<std::string, std::vector<std::string>, std::less<>>> m_leftovers;
};

class FlushBatch;

// One file being put in place: the data goes to a temporary file of this folder, which takes
// the destination's name at commit. Dropped uncommitted, it removes its temporary file and the
// destination stays as it was.
class Replacement {
public:
    // Fails, touching nothing, for a `name` of the temporary form (is_temporary_name).
    static platform::Result<Replacement> begin(std::shared_ptr<const Folder> folder, std::string name);

    Replacement(Replacement&&) noexcept;
    Replacement& operator=(Replacement&&) = delete;
    ~Replacement();

    OutputFile& file() { return *m_file; }
    // The data to disk now. The system's text on failure; the destination is untouched.
    platform::Result<void> flush();
    // The data on its way to the disk, durable once `batch.make_durable` has succeeded.
    platform::Result<void> flush(FlushBatch& batch);
    // The temporary file takes the destination's name, the name is made durable and leftovers
    // of earlier replacements are removed. On failure the temporary file is removed and the
    // destination is untouched.
    platform::Result<void> put_in_place();
    // The same for a file flushed with `batch`: its name is durable with the batch.
    platform::Result<void> put_in_place(FlushBatch& batch);

private:
    Replacement(std::shared_ptr<const Folder> folder, std::string name, std::string temp, OutputFile file);
    platform::Result<void> rename_into_place();

    std::shared_ptr<const Folder> m_folder;
    std::string m_name;
    std::string m_temp;
    std::optional<OutputFile> m_file;  // empty once closed
    bool m_done = false;
    std::uint32_t m_volume = 0;  // Windows: the volume of a file flushed with a batch
    bool m_in_batch = false;
};

// Many files put in place and made durable together, at about the cost of writing them: each
// file's data goes to the disk while the next files are written, and only what is left is
// waited for at the end. On POSIX each file is flushed on threads of the batch's own once it
// is in place, and at the end the folders that took names; on Windows each file is written out
// of the cache without a flush of the device's own cache (NtFlushBuffersFileEx, no sync), and
// at the end one FlushFileBuffers per volume empties each device's cache, or, where the system
// lacks that call, each file is flushed whole before its rename. Every file system the batch
// wrote to is covered: a folder below the root may be another mount or volume.
class FlushBatch {
public:
    FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    ~FlushBatch();  // waits for the flushes under way; a batch not made durable promises nothing

    // A folder the batch's owner made (or may have made) below the root: its name becomes
    // durable with the batch, as do the names of the folders on the way to it.
    void include(std::shared_ptr<const Folder> folder);
    // Every file put in place with this batch, and every name given in its folders and in
    // those on their way up to `top`, durable; else the first failure (the system's text).
    platform::Result<void> make_durable(const Folder& top);

private:
    friend class Replacement;
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
