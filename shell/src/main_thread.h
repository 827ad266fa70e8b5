#pragma once
// The one way onto the GTK main thread: closures posted from any thread run there in the order
// posted (so events sent from one thread keep their order), batched into one idle callback.

#include <functional>
#include <mutex>
#include <vector>

#include <glib.h>

namespace shell {

class MainDispatcher {
public:
    explicit MainDispatcher(GMainContext* context = nullptr);  // nullptr: the default context
    MainDispatcher(const MainDispatcher&) = delete;
    MainDispatcher& operator=(const MainDispatcher&) = delete;
    ~MainDispatcher();

    void post(std::function<void()> fn);

private:
    static gboolean drain(gpointer self);

    GMainContext* m_context;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_queue;
    GSource* m_pending = nullptr;
};

}  // namespace shell
