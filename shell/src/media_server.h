#pragma once
// Files of the disk for the page's media elements, over loopback HTTP. WebKit's media player
// (GStreamer) fetches only http(s), blob and file URLs, never a custom scheme, so the page's
// cached videos and music reach it this way. Every URL carries a random token made at start and
// known only to the page (never logged); the Host header must name the loopback address itself,
// and a request that names another origin is refused.

#include <string>

#include <libsoup/soup.h>

#include "local_file_answer.h"
#include "page_origin.h"
#include "shell/result.h"

namespace shell {

class MediaServer {
public:
    // Both outlive the server.
    MediaServer(const LocalFileAccess& files, const LocalOrigins& origins);
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;
    ~MediaServer();

    // Listens on 127.0.0.1 on a free port, served by the default main context (the GTK loop).
    Result<void> start();
    // "http://127.0.0.1:<port>/<token>/"; a file's URL adds its percent-encoded absolute path.
    std::string base_url() const;
    // The token's text, for the page's console to hide.
    const std::string& token() const { return m_token; }

private:
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);

    const LocalFileAccess& m_files;
    const LocalOrigins& m_origins;
    std::string m_token;
    std::string m_host;  // "127.0.0.1:<port>"
    SoupServer* m_server = nullptr;
};

}  // namespace shell
