#pragma once
// The back end's process-wide state: the download pause and cancel flags, the active-download
// record and the writes of its file, the extraction-cancel flag, the places that running
// operations hold and the restart under way. Nothing else in the back end is process-wide.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/result.h"

namespace tl {

// The download that runs, or ran last.
struct DownloadState {
    bool is_active = false;
    std::string game_id;
    std::uint64_t total_size = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t speed = 0;
    std::string url;
    std::string dest_path;

    bool operator==(const DownloadState&) const = default;
};

// A value behind its own lock, held only for one read, write or update.
template <typename T>
class Locked {
public:
    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    // Runs `f(value)` under the lock. noexcept: a failure while the lock is held ends the
    // process instead of leaving the value half-changed.
    template <typename F>
    auto with(F&& f) noexcept -> decltype(f(std::declval<T&>())) {
        std::lock_guard lock(m_mutex);
        return f(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// Each is created on first use (a racing first use waits for the creation) and never
// destroyed, so a background task still running at exit never meets a dead lock.
Locked<bool>& PAUSED();
Locked<bool>& CANCEL();
Locked<DownloadState>& DOWNLOAD_STATE();

// The latest content asked of one state file, written on a thread of its own, so that no caller
// waits for a disk: the replacement flushes the file and its folder, which a loaded hard disk
// takes seconds to do, and the callers are libcurl's callbacks and the cancel. A request replaces
// one that has not begun yet (each is the whole file), and they land in the order asked.
class StateFileWrites {
public:
    // The file's whole content, or nothing for its removal.
    using Content = std::optional<std::string>;
    using Apply = void (*)(const Content&);

    // `apply` makes the file hold `content`; run in turn after every earlier request. A removal
    // asked while nothing is being written is made at once by the caller, as an unlink waits for
    // no flush.
    void ask(Content content, Apply apply);
    // What the file will hold once every request so far has landed; nothing when none is pending.
    std::optional<Content> pending() const;
    // Waits until every request asked so far has landed.
    void settle();
    // Run on the writing thread before each write lands: a test's stand-in for a slow disk.
    void set_hook_for_tests(std::function<void()> hook);

private:
    void write_pending();

    mutable std::mutex m_mutex;
    std::condition_variable m_landed;
    Content m_latest;
    Apply m_apply = nullptr;
    std::uint64_t m_asked = 0;
    std::uint64_t m_taken = 0;   // the request the writing thread works on, or last worked on
    std::uint64_t m_landed_at = 0;
    bool m_writing = false;      // a writing thread runs
    std::function<void()> m_hook;
};
// "download_state.json".
StateFileWrites& DOWNLOAD_STATE_FILE();

// The downloads that run and the cancels raised for them. `CANCEL` is lowered again 500 ms
// after it is raised, and a download whose connection has stalled may look only after that; a
// cancel counted here still reaches every download that was running when it was raised, and the
// one who cancels can wait until those downloads have given back their files.
class DownloadRuns {
public:
    // One download, from its start to its end.
    class Run {
    public:
        Run(Run&& other) noexcept;
        Run& operator=(Run&&) = delete;
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ~Run();
        // A cancel was raised after this download started.
        bool cancelled() const { return m_owner->m_cancels.load(std::memory_order_acquire) > m_cancels_at_start; }

    private:
        friend class DownloadRuns;
        Run(DownloadRuns& owner, std::uint64_t id, std::uint64_t cancels_at_start)
            : m_owner(&owner), m_id(id), m_cancels_at_start(cancels_at_start) {}
        DownloadRuns* m_owner;
        std::uint64_t m_id;  // 0 once moved from
        std::uint64_t m_cancels_at_start;
    };

    Run start();
    // Cancels every download running now; the number of cancels raised so far.
    std::uint64_t cancel();
    // Waits until every download that was running when the cancel numbered `cancels` was raised
    // has ended, for at most `limit`; false when one still runs.
    bool wait_for_cancelled(std::uint64_t cancels, std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::atomic<std::uint64_t> m_cancels{0};  // written under m_mutex
    std::uint64_t m_next_id = 1;
    std::map<std::uint64_t, std::uint64_t> m_running;  // id -> cancels raised before it started
};
DownloadRuns& DOWNLOAD_RUNS();

// What a game takes one at a time: any two of these on one game would destroy each other's
// files (two downloads into one partial file; an extraction writing back the files that an
// update has just replaced, or deleting at its end the package that a download has just put in
// place; two update runs over one game folder).
enum class Operation { download, extraction, update };

// A place held by one running operation, given back when the claim and every share of it are
// destroyed. The place of a download is its partial file; of an extraction and of an update
// run, the storage folder (an update writes below it, in its base folder).
class OperationClaim {
public:
    OperationClaim(OperationClaim&& other) noexcept = default;
    OperationClaim& operator=(OperationClaim&&) = delete;
    OperationClaim(const OperationClaim&) = delete;
    OperationClaim& operator=(const OperationClaim&) = delete;
    ~OperationClaim() = default;

    // The same hold for a part of the operation that needs a claim of its own (an update run's
    // downloads): the place stays held until the last share ends.
    OperationClaim share() const { return OperationClaim(m_held); }

private:
    struct Held;
    friend platform::Result<OperationClaim> claim_operation(Operation kind, const std::filesystem::path& place);
    explicit OperationClaim(std::shared_ptr<Held> held) : m_held(std::move(held)) {}
    std::shared_ptr<Held> m_held;
};

// Takes `place` for one operation, or refuses, touching nothing, when a running operation of any
// kind holds a place that contains it, that it contains or that is the same: the running one's
// "Download já em andamento: ", "Extração já em andamento: " or "Atualização já em andamento: "
// followed by `place` as given. Places are compared once made absolute and normal, links
// resolved as far as the path exists, so two spellings of one place (a trailing separator, a
// link, a relative path) count as one, and a game folder is one game with the storage folder
// that holds it. The same holds against the operations of other launcher processes of this user
// (place_locks.h).
platform::Result<OperationClaim> claim_operation(Operation kind, const std::filesystem::path& place);
// The same refusal without taking anything: for what must not start while an operation works on
// the game (the game start), and for the folder probe, which spares a partial file that a
// running operation may be writing.
// Across launcher processes too (place_locks.h).
platform::Result<void> no_operation_on(const std::filesystem::path& place);
// The same test, and `work` run while the place stays free: no operation of this launcher or
// another can take it until `work` ends (the probe's removal of a leftover partial file, which
// must never take the file of a download that starts meanwhile).
platform::Result<void> while_no_operation_on(const std::filesystem::path& place, const std::function<void()>& work);

// A restart of the launcher once it has started the new copy: this process is ending, and holds
// the restart lock in the state folder until it has ended (restart.cpp).
struct RestartUnderWay {
    bool started = false;
    std::optional<platform::FileLock> lock;  // empty when the state folder could not take one
};
Locked<RestartUnderWay>& RESTART();

// Lock-free. Writers use exchange (sequentially consistent); the extraction reads it with
// acquire loads before each entry and each block.
extern std::atomic<bool> EXTRACTION_CANCELLED;

}  // namespace tl
