#pragma once
// Writes output files on a thread of its own while the caller produces what comes next (the
// extraction decodes, the download receives). Copying into the page cache costs about as much
// as either, so the two overlap. Each file is written through buffers of a fixed size from a
// small pool, in order, each buffer handed over in slices as it fills, so that every write copies
// from memory the processor has just touched.
//
// Everything happens in the order it was handed over, and the first failure stops it all: no
// later write lands and no later file is created or truncated, so a file that failed holds a
// prefix of what it was given and the files after it keep their old content. The failure is
// kept, already carrying the owner's prefix, and every later call reports that first one. What
// was handed over before a failure or a stop still lands. Running out of memory for a buffer or
// of threads for the writer is a failure like a write's; nothing here throws.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/placed_files.h"
#include "platform/result.h"

namespace tl {

// The texts put before a failure's system text: the creation of a file, the writes while it is
// open, its last write.
struct WriteErrorPrefixes {
    const char* create = "";
    const char* write = "";
    const char* flush = "";
};

class WriteBehind {
public:
    class Sink;

    // As soon as a write has filled slice_size bytes (at most a buffer) since the last hand-over,
    // all it has filled so far is written at once; a full buffer always is.
    WriteBehind(std::size_t buffer_size, std::size_t buffer_count, std::size_t slice_size,
                WriteErrorPrefixes prefixes = {});
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind();  // waits for every queued write

    // One output file's buffered writer, over a file already open; with `flush_to_disk` its
    // data is forced to disk after the last write of a flush.
    Sink open(platform::OutputFile file, bool flush_to_disk = false);
    // One output file's buffered writer; the writing thread creates the file (truncating one
    // that exists) in its turn, after everything handed over before it has landed.
    Sink create(std::string path);
    // One output file put in place whole (platform::Replacement): the writing thread begins it in
    // its turn, and after the last write of a flush it is flushed with `batch` and takes the name
    // `name` in `folder` (a failure there carries the creation's prefix, as the file could not be
    // made under its name). A Sink dropped without a flush leaves the old file of that name whole.
    Sink replace(std::shared_ptr<const platform::Folder> folder, std::string name, platform::FlushBatch& batch);
    // Waits until every queued write has ended; the first failure, if any.
    platform::Result<void> drain();
    // The first failure kept so far, without waiting.
    platform::Result<void> failure() const;

private:
    using Buffer = std::unique_ptr<unsigned char[]>;
    struct Target {
        std::optional<platform::OutputFile> file;  // touched by the writing thread only
        std::string path;                          // when the writing thread creates the file
        bool flush_to_disk = false;
        std::shared_ptr<const platform::Folder> folder;  // when the file is put in place whole
        std::string name;
        platform::FlushBatch* batch = nullptr;
        std::optional<platform::Replacement> replacement;  // touched by the writing thread only
    };
    struct Job {
        std::shared_ptr<Target> file;  // closes after the file's last job
        const unsigned char* data = nullptr;  // inside a buffer that stays out of the pool until
        std::size_t len = 0;                  // the job that carries it is done
        Buffer buffer;                        // set on a buffer's last slice
        bool last = false;                    // the file's last job
        bool keep = false;                    // on the last job: flushed (kept), not dropped
    };

    Buffer acquire() noexcept;
    bool submit(Job job) noexcept;  // false once a failure is kept
    void wait_idle() noexcept;
    void keep_failure_locked(const char* prefix, std::string_view detail, std::string_view more = {}) noexcept;
    platform::Result<void> failure_locked() const;
    void loop() noexcept;
    bool run_job(Job& job, const char*& prefix, std::optional<std::string>& system_text) noexcept;

    std::size_t m_buffer_size;
    std::size_t m_buffer_count;
    std::size_t m_slice_size;
    WriteErrorPrefixes m_prefixes;
    std::size_t m_allocated = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Buffer> m_free;  // room for every buffer from the start, so returning one never allocates
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::string m_error;
    bool m_error_lost = false;  // a failure whose text could not be built for want of memory
    std::atomic<bool> m_failed{false};  // a failure is kept: lets a write skip the lock otherwise
    std::thread m_thread;  // started with the first job
};

class WriteBehind::Sink {
public:
    Sink(Sink&& other) noexcept = default;
    Sink& operator=(Sink&&) = delete;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() {
        if (m_file) (void)hand_over(true, true);
    }

    platform::Result<void> write(const void* data, std::size_t len);
    // Hands the last bytes over; the file closes once they are written. A later failure of
    // this file is reported by the next call on the WriteBehind.
    platform::Result<void> flush();

private:
    friend class WriteBehind;
    Sink(WriteBehind& owner, std::shared_ptr<Target> file) : m_owner(&owner), m_file(std::move(file)) {}

    bool hand_over(bool last_of_buffer, bool last_of_file, bool keep = false) noexcept;

    WriteBehind* m_owner;
    std::shared_ptr<Target> m_file;  // empty once flushed
    Buffer m_buffer;
    std::size_t m_used = 0;
    std::size_t m_handed = 0;  // bytes of m_buffer already given to the writing thread
};

}  // namespace tl
