/*
 * Sink::write copies the caller's bytes into a pooled buffer and hands finished slices to submit,
 * which queues them as jobs and starts the single writing thread with the first one. loop takes
 * jobs in order and writes them. It then puts each fully handed-over buffer back in m_free,
 * releases the file's pending name and keeps the first failure. All shared state sits under
 * m_mutex. m_cv is notified on every change, so drain, acquire, wait_for_name and loop each
 * recheck their own condition.
 */
#include "lib/write_behind.h"

#include <algorithm>
#include <cstring>

namespace tl {

// A buffer count of zero becomes one, and the slice size is clamped into 1..buffer_size: a slice
// of 0 becomes 1 byte.
WriteBehind::WriteBehind(std::size_t buffer_size, std::size_t buffer_count, std::size_t slice_size,
                         WriteErrorPrefixes prefixes)
    : m_buffer_size(buffer_size),
      m_buffer_count(std::max<std::size_t>(buffer_count, 1)),
      m_slice_size(std::clamp<std::size_t>(slice_size, 1, buffer_size)),
      m_prefixes(prefixes) {}

WriteBehind::~WriteBehind() {
    (void)drain();
    {
        std::lock_guard lock(m_mutex);
        // Draining first means every queued job is written before the thread is told to stop.
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

namespace {
// Only ASCII letters are lowered, so "Data.PAK" and "data.pak" share a key while bytes above ASCII
// stay as they are.
std::string name_key(const std::string& name) {
    std::string key = name;
    for (auto& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}
}  // namespace

void WriteBehind::wait_for_name(const std::string& name) {
    std::string key = name_key(name);
    std::unique_lock lock(m_mutex);
    // The names form a multiset, so a name opened twice stays pending until both files' last jobs
    // are done.
    m_cv.wait(lock, [&] { return m_pending_names.count(key) == 0; });
}

WriteBehind::Sink WriteBehind::open(platform::OutputFile file, const std::string& name) {
    std::string key = name_key(name);
    {
        std::lock_guard lock(m_mutex);
        m_pending_names.insert(key);
    }
    return Sink(*this, std::move(file), key);
}

shell::Result<void> WriteBehind::failure_locked() const {
    if (m_error.empty()) return {};
    return shell::err(m_error);
}

shell::Result<void> WriteBehind::drain() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return m_jobs.empty() && !m_busy; });
    return failure_locked();
}

WriteBehind::Buffer WriteBehind::acquire() {
    std::unique_lock lock(m_mutex);
    // Buffers are allocated lazily up to m_buffer_count, and the allocation happens outside the
    // lock. After that, a caller blocks until loop returns a buffer, which holds back the
    // producer.
    if (m_free.empty() && m_allocated < m_buffer_count) {
        ++m_allocated;
        lock.unlock();
        return Buffer(new unsigned char[m_buffer_size]);
    }
    m_cv.wait(lock, [&] { return !m_free.empty(); });
    Buffer b = std::move(m_free.back());
    m_free.pop_back();
    return b;
}

shell::Result<void> WriteBehind::submit(Job job) {
    std::lock_guard lock(m_mutex);
    // Starting the thread under the lock keeps two submits from both starting one.
    if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
    m_jobs.push_back(std::move(job));
    m_cv.notify_all();
    // This reports an earlier job's failure, not this job's, which has not run yet.
    return failure_locked();
}

void WriteBehind::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            // This is reached only when stopping with an empty queue, because jobs already queued
            // are still written after m_stop is set.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        shell::Result<void> r;
        // Once a file has failed, its later jobs skip the write but still return their buffer and
        // name, so waiting callers wake.
        if (job.len > 0 && !job.file->failed) {
            r = job.file->file.write_all(job.data, job.len);
            if (!r) job.file->failed = true;
        }
        // Dropping the reference before the name is released closes the file on its last job, so a
        // waiter that reopens the name finds it closed.
        job.file.reset();
        {
            std::lock_guard lock(m_mutex);
            if (!r && m_error.empty()) {
                m_error = (job.closes_name ? m_prefixes.flush : m_prefixes.write) + r.error();
                m_failed.store(true, std::memory_order_release);
            }
            if (job.buffer) m_free.push_back(std::move(job.buffer));
            if (job.closes_name) m_pending_names.erase(m_pending_names.find(*job.closes_name));
            m_busy = false;
        }
        m_cv.notify_all();
    }
}

// The writing thread reads only the part already handed over while this side fills the rest,
// so the two never touch the same bytes.
shell::Result<void> WriteBehind::Sink::hand_over(bool last_of_buffer, std::optional<std::string> closes_name) {
    // The job carries only the part not yet handed over: with m_handed 300 and m_used 600, it
    // sends 300 bytes from offset 300.
    Job job{m_file, m_buffer.get() + m_handed, m_used - m_handed, nullptr, std::move(closes_name)};
    if (job.closes_name) m_file.reset();  // the writing thread closes the file after this job
    if (last_of_buffer) {
        job.buffer = std::move(m_buffer);
        m_used = 0;
        m_handed = 0;
    } else {
        m_handed = m_used;
    }
    return m_owner->submit(std::move(job));
}

shell::Result<void> WriteBehind::Sink::write(const void* data, std::size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t capacity = m_owner->m_buffer_size;
    while (len > 0) {
        if (!m_buffer) m_buffer = m_owner->acquire();
        std::size_t n = std::min(len, capacity - m_used);
        std::memcpy(m_buffer.get() + m_used, p, n);
        m_used += n;
        p += n;
        len -= n;
        // Example: with a buffer of 1024, a slice of 256 and writes of 100, hand-overs happen at
        // 300, 600 and 900. The fourth write's first 24 bytes then fill the buffer and go out as a
        // last slice of 124.
        if (m_used == capacity || m_used - m_handed >= m_owner->m_slice_size) {
            auto r = hand_over(m_used == capacity, std::nullopt);
            if (!r) return r;
        }
    }
    if (!m_owner->m_failed.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(m_owner->m_mutex);
    return m_owner->failure_locked();
}

shell::Result<void> WriteBehind::Sink::flush() {
    // A moved-from or already flushed Sink holds no file, so the destructor after an explicit
    // flush does nothing.
    if (!m_file) return {};
    // A job is sent even with no bytes pending, because only a job lets the writer close the file
    // and release the name.
    return hand_over(true, std::move(m_name));
}

}  // namespace tl
