/*
 * Queues closures from any thread under a mutex; at most one idle source is pending, attached by
 * the first post after a drain, and each drain runs the whole batch in posting order.
 */
#include "main_thread.h"

#include "guarded.h"

namespace shell {

MainDispatcher::MainDispatcher(GMainContext* context) : m_context(context) {}

MainDispatcher::~MainDispatcher() {
    std::lock_guard lock(m_mutex);
    if (m_pending) g_source_destroy(m_pending);
}

void MainDispatcher::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    if (m_pending) return;
    m_pending = g_idle_source_new();
    g_source_set_priority(m_pending, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_pending, &MainDispatcher::drain, this, nullptr);
    g_source_attach(m_pending, m_context);
    g_source_unref(m_pending);  // the context holds it until it is dispatched
}

gboolean MainDispatcher::drain(gpointer self) {
    auto* d = static_cast<MainDispatcher*>(self);
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(d->m_mutex);
        // Run outside the lock, so a closure that posts again starts a new source rather than
        // deadlocking.
        batch.swap(d->m_queue);
        d->m_pending = nullptr;
    }
    for (auto& fn : batch) run_guarded(fn, "a main-thread closure");
    return G_SOURCE_REMOVE;
}

}  // namespace shell
