#pragma once
// A development run's page reaches its server only through the shell. WebKit loads the page
// from this relay on 127.0.0.1; the relay hands each of its connections on to the development
// server, and only once the socket that took the relay's own connection there is known to
// belong to the launcher's user. Any local user can listen on the server's port (on another
// address, or on this one while the server is down), and whatever such a server sends would run
// with the bridge. Checking each connection after it stands, rather than the port's listeners
// before a load, leaves no moment in which another user's server can slip in: documents,
// modules, workers and the hot-reload socket all come through here.

#include <cstdint>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "platform/result.h"

namespace shell {

class DevRelay {
public:
    // Called on the main thread with the reason for each connection refused.
    using Refusal = std::function<void(const std::string& reason)>;

    explicit DevRelay(Refusal on_refusal);
    DevRelay(const DevRelay&) = delete;
    DevRelay& operator=(const DevRelay&) = delete;
    ~DevRelay();

    // Listens on 127.0.0.1 on a free port, served by the thread-default main context at the time
    // of the call (the GTK loop's), and relays to `server_url`, which must be
    // "http://127.0.0.1:<port>/<path>". Answers the page's URL: the same path on the relay.
    platform::Result<std::string> start(const std::string& server_url);

private:
    struct Pending;
    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
    static void on_connected(GObject* client, GAsyncResult* result, gpointer pending);

    Refusal m_refusal;
    std::uint16_t m_server_port = 0;
    GSocketService* m_service = nullptr;
    GSocketClient* m_client = nullptr;
};

}  // namespace shell
