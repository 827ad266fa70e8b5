#pragma once
// Writes output files on a thread of its own while the caller produces what comes next (the
// extraction decodes, the download receives). Copying into the page cache costs about as much
// as either, so the two overlap. Each file is written through buffers of a fixed size from a
// small pool, in order, each buffer handed over in slices as it fills, so that every write copies
// from memory the processor has just touched. A failure is kept and reported by the next call,
// already carrying the owner's prefix. After a failed write a file takes no further writes, so
// it always holds a prefix of what it was given; other files' writes still land, so a run that
// stops keeps what it had written.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "shell/result.h"

namespace tl {

// The texts put before a failure's system text: one for the writes while a file is open, one for
// its last write.
struct WriteErrorPrefixes {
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

    // Waits until no write to a file of this name is pending. An archive may name one file
    // twice, and the later entry must replace the earlier one whole, so the earlier file's
    // writes must land before the later one truncates it. Names compare without ASCII case,
    // as Windows folders do.
    void wait_for_name(const std::string& name);
    // One output file's buffered writer. Destroying it hands over what it still holds.
    Sink open(platform::OutputFile file, const std::string& name);
    // Waits until every queued write has ended; the first failure, if any.
    shell::Result<void> drain();

private:
    using Buffer = std::unique_ptr<unsigned char[]>;
    struct Target {
        explicit Target(platform::OutputFile f) : file(std::move(f)) {}
        platform::OutputFile file;
        bool failed = false;  // touched by the writing thread only
    };
    struct Job {
        std::shared_ptr<Target> file;  // closes after the file's last job
        const unsigned char* data = nullptr;  // inside a buffer that stays out of the pool until
        std::size_t len = 0;                  // the job that carries it is done
        Buffer buffer;                        // set on a buffer's last slice
        std::optional<std::string> closes_name;  // set on a file's last job
    };

    Buffer acquire();
    shell::Result<void> submit(Job job);
    shell::Result<void> failure_locked() const;
    void loop();

    std::size_t m_buffer_size;
    std::size_t m_buffer_count;
    std::size_t m_slice_size;
    WriteErrorPrefixes m_prefixes;
    std::size_t m_allocated = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Buffer> m_free;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::string m_error;
    std::atomic<bool> m_failed{false};  // m_error is set: lets a write skip the lock otherwise
    std::multiset<std::string> m_pending_names;
    std::thread m_thread;  // started with the first job
};

class WriteBehind::Sink {
public:
    Sink(Sink&& other) noexcept = default;
    Sink& operator=(Sink&&) = delete;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { (void)flush(); }

    shell::Result<void> write(const void* data, std::size_t len);
    // Hands the last bytes over; the file closes once they are written. A later failure of
    // this file is reported by the next call on the WriteBehind.
    shell::Result<void> flush();

private:
    friend class WriteBehind;
    Sink(WriteBehind& owner, platform::OutputFile file, std::string name)
        : m_owner(&owner), m_file(std::make_shared<Target>(std::move(file))), m_name(std::move(name)) {}

    shell::Result<void> hand_over(bool last_of_buffer, std::optional<std::string> closes_name);

    WriteBehind* m_owner;
    std::shared_ptr<Target> m_file;  // empty once flushed
    std::string m_name;
    Buffer m_buffer;
    std::size_t m_used = 0;
    std::size_t m_handed = 0;  // bytes of m_buffer already given to the writing thread
};

}  // namespace tl
