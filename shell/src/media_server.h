#pragma once
// Files of the disk for the page's media elements, over loopback HTTP. WebKit's media player
// (GStreamer) fetches only http(s), blob and file URLs, never a custom scheme, so the page's
// cached videos and music reach it this way. Every URL carries a random token made at start and
// known only to the page (never logged); the Host header must name the loopback address itself,
// and a request that names another origin is refused.
//
// Any local process can connect, so the server takes its own connections (libsoup has no limit
// of any kind): it serves only connections from the launcher's own user (the owner of the
// peer's socket), gives each request's head `head_seconds` from the accept however slowly it
// trickles in, holds at most `max_connections` and, when full, drops the oldest one still in its
// head for a newcomer (one with nothing to drop is refused), closes one that stays idle for
// `idle_seconds`, and judges each request on its head alone, so a refused one never has its
// body read.

#include <memory>
#include <string>
#include <vector>

#include <libsoup/soup.h>

#include "local_file_answer.h"
#include "page_origin.h"
#include "platform/result.h"

namespace shell {

struct MediaServerLimits {
    // WebKit's network process keeps a handful of connections per host; 64 leaves the page far
    // more than it uses and keeps a flood far below a process's usual 1,024 open files.
    unsigned max_connections = 64;
    // Long enough for a paused media element's next read, short enough that a flood of idle
    // connections lets the page in again within seconds.
    unsigned idle_seconds = 10;
    // A media element sends its head of a few hundred bytes at once; a few seconds cover a
    // loaded machine, and a head sent a byte at a time gets no longer.
    unsigned head_seconds = 5;
};

class MediaServer {
public:
    // Both outlive the server.
    MediaServer(const LocalFileAccess& files, const LocalOrigins& origins, MediaServerLimits limits = {});
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;
    ~MediaServer();

    // Listens on 127.0.0.1 on a free port, served by the thread-default main context at the
    // time of the call (the GTK loop's).
    platform::Result<void> start();
    // "http://127.0.0.1:<port>/<token>/"; a file's URL adds its percent-encoded absolute path.
    std::string base_url() const;
    // The token's text, for the page's console to hide.
    const std::string& token() const { return m_token; }

private:
    struct Connection {
        GSocketConnection* stream = nullptr;  // a reference
        GSocketAddress* remote = nullptr;     // a reference
        GSource* head_deadline = nullptr;     // until the head of its request has arrived
        bool dropped = false;                 // shut down here; leaves once libsoup has closed it
    };

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
    static gboolean on_head_deadline(gpointer connection);
    static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_got_headers(SoupServerMessage* msg, gpointer self);
    // The status that refuses a bodiless request by its head, or 0 when it may be served.
    unsigned refusal(SoupServerMessage* msg) const;
    // Makes room for one more: true when there was room or a connection still in its head was
    // dropped for it.
    bool make_room();
    Connection* connection_of(SoupServerMessage* msg);
    static void drop(Connection& c);
    static void end_head_deadline(Connection& c);
    void drop_connection(SoupServerMessage* msg);
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);

    const LocalFileAccess& m_files;
    const LocalOrigins& m_origins;
    const MediaServerLimits m_limits;
    std::string m_token;
    std::string m_host;  // "127.0.0.1:<port>"
    SoupServer* m_server = nullptr;
    GSocketService* m_service = nullptr;
    std::vector<std::unique_ptr<Connection>> m_open;  // each connection handed to m_server, oldest first
};

}  // namespace shell
