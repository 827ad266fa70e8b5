/*
 * Sink::write copies data into a pooled buffer and hands slices of it to submit as Jobs on a
 * queue. One thread, started by the first submit, runs loop: it pops each job in order and passes
 * it to run_job. run_job opens or begins the target on that file's first job, writes the slice,
 * and on the file's last job flushes and places the file. Finished buffers go back to m_free. The
 * first failure is kept under m_mutex and published through m_failed, which lets write and run_job
 * check it without the lock. drain and the destructor wait until the queue is empty and no job is
 * running.
 */
#include "launcher/output/write_behind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

namespace tl {

namespace {
constexpr const char* no_memory = "memória insuficiente";
constexpr const char* no_thread = "não foi possível iniciar a escrita: ";
}  // namespace

// buffer_count is at least 1, so acquire always has a buffer to wait for. The slice is clamped to
// [1, buffer_size]: with 256 KiB buffers, a slice of 0 becomes 1 and a slice of 1 MiB becomes 256
// KiB.
WriteBehind::WriteBehind(std::size_t buffer_size, std::size_t buffer_count, std::size_t slice_size,
                         WriteErrorPrefixes prefixes)
    : m_buffer_size(buffer_size),
      m_buffer_count(std::max<std::size_t>(buffer_count, 1)),
      m_slice_size(std::clamp<std::size_t>(slice_size, 1, buffer_size)),
      m_prefixes(prefixes) {
    m_free.reserve(m_buffer_count);
}

// Every queued job lands before m_stop is set. Even so, loop only returns once the queue is empty.
WriteBehind::~WriteBehind() {
    wait_idle();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    // The thread is joinable only if some job was ever submitted.
    if (m_thread.joinable()) m_thread.join();
}

WriteBehind::Sink WriteBehind::open(platform::OutputFile file, bool flush_to_disk) {
    auto target = std::make_shared<Target>();
    target->file.emplace(std::move(file));
    target->flush_to_disk = flush_to_disk;
    return Sink(*this, std::move(target));
}

// The file is created only when its first job runs, so every file handed over earlier is written
// first.
WriteBehind::Sink WriteBehind::create(std::string path) {
    auto target = std::make_shared<Target>();
    target->path = std::move(path);
    return Sink(*this, std::move(target));
}

// Only the address of `batch` is kept, and run_job uses it on the last job, so the batch must
// outlive that job.
WriteBehind::Sink WriteBehind::replace(std::shared_ptr<const platform::Folder> folder, std::string name,
                                       platform::FlushBatch& batch) {
    auto target = std::make_shared<Target>();
    target->folder = std::move(folder);
    target->name = std::move(name);
    target->batch = &batch;
    return Sink(*this, std::move(target));
}

// Only the first failure is kept. When its text cannot be built, the failure still counts and
// is reported as a lack of memory.
void WriteBehind::keep_failure_locked(const char* prefix, std::string_view detail, std::string_view more) noexcept {
    // Relaxed is enough here because every caller holds m_mutex.
    if (m_failed.load(std::memory_order_relaxed)) return;
    try {
        m_error = prefix;
        m_error += detail;
        m_error += more;
    } catch (...) {
        m_error.clear();
        m_error_lost = true;
    }
    // Release ordering makes the error text visible to a thread whose acquire load sees true.
    m_failed.store(true, std::memory_order_release);
}

platform::Result<void> WriteBehind::failure_locked() const {
    if (!m_failed.load(std::memory_order_relaxed)) return {};
    if (m_error_lost) return platform::err(std::string(m_prefixes.write) + no_memory);
    return platform::err(m_error);
}

platform::Result<void> WriteBehind::failure() const {
    // When nothing has failed, this returns without taking the lock.
    if (!m_failed.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(m_mutex);
    return failure_locked();
}

void WriteBehind::wait_idle() noexcept {
    std::unique_lock lock(m_mutex);
    // m_busy covers a job already popped but still running. Without it, an empty queue would end
    // the wait before that job's write lands.
    m_cv.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
}

platform::Result<void> WriteBehind::drain() {
    wait_idle();
    return failure();
}

WriteBehind::Buffer WriteBehind::acquire() noexcept {
    std::unique_lock lock(m_mutex);
    if (m_failed.load(std::memory_order_relaxed)) return nullptr;  // nothing more will be written
    // Buffers are allocated lazily, up to m_buffer_count. After that, a caller waits for one to
    // come back.
    if (m_free.empty() && m_allocated < m_buffer_count) {
        ++m_allocated;
        // The slot was counted before the lock is released, so two callers cannot both allocate
        // past the count. The allocation itself runs outside the lock so it does not block the
        // writer.
        lock.unlock();
        Buffer b(new (std::nothrow) unsigned char[m_buffer_size]);
        if (!b) {
            lock.lock();
            --m_allocated;
            keep_failure_locked(m_prefixes.write, no_memory);
        }
        return b;
    }
    m_cv.wait(lock, [&] { return !m_free.empty(); });
    Buffer b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

bool WriteBehind::submit(Job job) noexcept {
    std::lock_guard lock(m_mutex);
    // The writer starts lazily. After a failure it is never started.
    if (!m_failed.load(std::memory_order_relaxed) && !m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { loop(); });
        } catch (const std::exception& e) {
            keep_failure_locked(m_prefixes.write, no_thread, e.what());
        }
    }
    if (!m_failed.load(std::memory_order_relaxed)) {
        try {
            m_jobs.push_back(std::move(job));
            m_cv.notify_all();
            return true;
        } catch (...) {
            keep_failure_locked(m_prefixes.write, no_memory);
        }
    }
    // Not queued: the buffer goes back to the pool (its room is reserved), the file closes as the
    // job is dropped.
    if (job.buffer) m_free.push_back(std::move(job.buffer));
    m_cv.notify_all();
    return false;
}

// Runs one job unless a failure is kept; false with the prefix and system text of its own.
bool WriteBehind::run_job(Job& job, const char*& prefix, std::optional<std::string>& system_text) noexcept {
    // A job skipped after a failure counts as done, so loop still returns its buffer and wakes any
    // waiters.
    if (m_failed.load(std::memory_order_acquire)) return true;
    try {
        Target& target = *job.file;
        auto fail = [&](const char* p, const platform::Result<void>& r) {
            prefix = p;
            system_text = r.error();
            return false;
        };
        // The target is begun or created on its first job, never earlier, which keeps file
        // creation in queue order.
        if (target.folder && !target.replacement) {
            auto begun = platform::Replacement::begin(target.folder, target.name);
            if (!begun) return fail(m_prefixes.create, platform::Result<void>(platform::err(begun.error())));
            target.replacement.emplace(std::move(*begun));
        } else if (!target.folder && !target.file) {
            auto created = platform::OutputFile::create(target.path);
            if (!created) return fail(m_prefixes.create, platform::Result<void>(platform::err(created.error())));
            target.file.emplace(std::move(*created));
        }
        // Dropped unflushed: the temporary file goes and the old file stays whole.
        if (job.last && !job.keep && target.replacement) {
            target.replacement.reset();
            return true;
        }
        platform::OutputFile& out = target.replacement ? target.replacement->file() : *target.file;
        // A flush with no new bytes gives a zero-length job, which skips the write but still
        // flushes and places the file.
        if (job.len != 0) {
            if (auto written = out.write_all(job.data, job.len); !written)
                return fail(job.last ? m_prefixes.flush : m_prefixes.write, written);
        }
        if (!job.last || !job.keep) return true;
        if (target.replacement) {
            if (auto flushed = target.replacement->flush(*target.batch); !flushed) return fail(m_prefixes.flush, flushed);
            if (auto placed = target.replacement->put_in_place(*target.batch); !placed)
                return fail(m_prefixes.create, placed);
        } else if (target.flush_to_disk) {
            if (auto flushed = out.flush_to_disk(); !flushed) return fail(m_prefixes.flush, flushed);
        }
        return true;
    } catch (...) {
        prefix = m_prefixes.write;
        system_text.reset();  // reported as a lack of memory
        return false;
    }
}

void WriteBehind::loop() noexcept {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            // When m_stop is set and jobs remain, they still run, so stopping drains the queue
            // first.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        const char* prefix = "";
        std::optional<std::string> system_text;
        bool ok = run_job(job, prefix, system_text);
        // The Sink releases its reference on the last job, so this reset closes the file on this
        // thread before the lock is taken.
        job.file.reset();
        {
            std::lock_guard lock(m_mutex);
            // When run_job left no system text, it failed by exception, and the failure is
            // reported as a lack of memory.
            if (!ok) keep_failure_locked(prefix, system_text ? std::string_view(*system_text) : no_memory);
            if (job.buffer) m_free.push_back(std::move(job.buffer));
            m_busy = false;
        }
        m_cv.notify_all();
    }
}

// The writing thread reads only the part already handed over while this side fills the rest,
// so the two never touch the same bytes.
bool WriteBehind::Sink::hand_over(bool last_of_buffer, bool last_of_file, bool keep) noexcept {
    // The job covers only the bytes filled since the last hand-over. They stay in place until the
    // buffer itself is handed over.
    Job job{m_file, m_buffer.get() + m_handed, m_used - m_handed, nullptr, last_of_file, keep};
    if (last_of_file) m_file.reset();  // the writing thread closes the file after this job
    if (last_of_buffer) {
        job.buffer = std::move(m_buffer);
        m_used = 0;
        m_handed = 0;
    } else {
        m_handed = m_used;
    }
    return m_owner->submit(std::move(job));
}

platform::Result<void> WriteBehind::Sink::write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t capacity = m_owner->m_buffer_size;
    while (len > 0) {
        // Once a failure is kept, acquire returns null, and write reports that first failure.
        if (!m_buffer) m_buffer = m_owner->acquire();
        if (!m_buffer) return m_owner->failure();
        std::size_t n = std::min(len, capacity - m_used);
        std::memcpy(m_buffer.get() + m_used, p, n);
        m_used += n;
        p += n;
        len -= n;
        // Example: with 256 KiB buffers and 64 KiB slices, a 100 KiB write into an empty buffer
        // copies all 100 KiB in one step and then hands over a single 100 KiB slice.
        if (m_used == capacity || m_used - m_handed >= m_owner->m_slice_size) {
            // If submit refuses the job, the bytes not yet copied are dropped, and the kept
            // failure is returned.
            if (!hand_over(m_used == capacity, false)) break;
        }
    }
    return m_owner->failure();
}

platform::Result<void> WriteBehind::Sink::flush() {
    // Without a file, the Sink was already flushed, so a second flush hands nothing over.
    if (m_file) (void)hand_over(true, true, true);
    return m_owner->failure();
}

}  // namespace tl
