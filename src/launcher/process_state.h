#pragma once
// The back end's process-wide state: the download pause and cancel flags, the active-download
// record and the extraction-cancel flag. Nothing else in the back end is process-wide.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// The partial files that running downloads are writing (one entry per running download), so
// that the folder probe can tell them from leftovers of an earlier run.
Locked<std::vector<std::filesystem::path>>& partial_files_in_use();

// Lock-free. Writers use exchange (sequentially consistent); the extraction reads it with
// acquire loads before each entry and each block.
extern std::atomic<bool> EXTRACTION_CANCELLED;

}  // namespace tl
