// The loopback media server as another local process meets it: requests sent as raw bytes over
// TCP, so a head that a well-behaved client would never send gets through, and the server's own
// memory and connections are watched from the same process.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "media_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server on a loop of its own thread, as the GTK loop serves it in the launcher.
class ServedMedia {
public:
    ServedMedia(const shell::LocalFileAccess& files, shell::MediaServerLimits limits) {
        m_thread = std::thread([this, &files, limits] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            {
                shell::MediaServer server(files, m_origins, limits);
                auto started = server.start();
                m_loop = g_main_loop_new(context, FALSE);
                {
                    std::lock_guard lock(m_mutex);
                    m_error = started ? "" : started.error();
                    m_base = started ? server.base_url() : "";
                    m_ready = true;
                }
                m_cv.notify_all();
                if (started) g_main_loop_run(m_loop);
            }
            g_main_loop_unref(m_loop);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_ready; });
    }
    ~ServedMedia() {
        if (m_error.empty()) g_main_loop_quit(m_loop);
        m_thread.join();
    }

    const std::string& error() const { return m_error; }
    // "http://127.0.0.1:<port>/<token>/"
    const std::string& base() const { return m_base; }
    int port() const { return std::stoi(m_base.substr(17, m_base.find('/', 17) - 17)); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
    std::string token_path() const { return m_base.substr(m_base.find('/', 17)); }

private:
    shell::LocalOrigins m_origins = shell::local_origins(std::nullopt);
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
    std::string m_error;
    std::string m_base;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

// A client socket; every wait on it is bounded.
class Client {
public:
    explicit Client(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    Client(Client&& o) noexcept : m_fd(o.m_fd), m_connected(o.m_connected) { o.m_fd = -1; }

    bool connected() const { return m_connected; }

    // Sends all of `data`, or stops at the first failure (the server closed); gives what went.
    std::size_t send_all(std::string_view data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }

    // Everything the server sends until it closes the connection, or until `wait` passes with
    // nothing new; `closed` says which.
    std::string read_until_closed(std::chrono::milliseconds wait, bool* closed) {
        std::string out;
        *closed = false;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
            char buf[65536];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                *closed = true;
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string encoded(const fs::path& p) {
    std::string out;
    for (unsigned char c : p.string()) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class MediaServer : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(media.parent_path());
        std::ofstream(media) << "video bytes";
        files.enabled = true;
        files.scope.allow = {nlohmann::json{{"path", (dir / "media" / "**").string()}}};
    }

    std::string get(const ServedMedia& s, const std::string& extra = "") const {
        return "GET " + s.token_path() + encoded(media) + " HTTP/1.1\r\nHost: " + s.host() + "\r\n" + extra + "\r\n";
    }

    tltest::TempDir dir;
    fs::path media = dir / "media" / "intro.mp4";
    shell::LocalFileAccess files;
};

TEST_F(MediaServer, RefusesEveryRequestButABodilessGetOrHeadOnItsHeadAndClosesTheConnection) {
    ServedMedia s(files, {});
    ASSERT_EQ(s.error(), "");
    const std::string path = s.token_path() + encoded(media);
    const std::string host = "Host: " + s.host() + "\r\n";
    // A body far larger than the socket buffers: a server that read it would take it all.
    const std::string body(64u << 20, 'x');
    struct Case {
        const char* what;
        std::string head;
        bool sends_body;
        std::string status;  // empty: the connection is dropped before any of the body is read
    } cases[] = {
        {"a GET", "GET " + path + " HTTP/1.1\r\n" + host + "\r\n", false, "HTTP/1.1 200 OK"},
        {"a HEAD", "HEAD " + path + " HTTP/1.1\r\n" + host + "\r\n", false, "HTTP/1.1 200 OK"},
        {"a GET without the token", "GET /" + encoded(media) + " HTTP/1.1\r\n" + host + "\r\n", false,
         "HTTP/1.1 404 Not Found"},
        {"a GET naming another host", "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(s.port()) + "\r\n\r\n",
         false, "HTTP/1.1 404 Not Found"},
        {"a GET without a Host", "GET " + path + " HTTP/1.0\r\n\r\n", false, "HTTP/1.0 404 Not Found"},
        {"a DELETE", "DELETE " + path + " HTTP/1.1\r\n" + host + "\r\n", false, "HTTP/1.1 405 Method Not Allowed"},
        {"a POST with an empty body", "POST " + path + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", false,
         "HTTP/1.1 405 Method Not Allowed"},
        {"a GET with '..'", "GET " + s.token_path() + "a/%2e%2e/b HTTP/1.1\r\n" + host + "\r\n", false,
         "HTTP/1.1 404 Not Found"},
        {"a POST without the token", "POST /x HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n", true, ""},
        {"a POST with the token", "POST " + path + " HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n", true, ""},
        {"a GET with a body", "GET " + path + " HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n", true, ""},
        {"a chunked PUT", "PUT " + path + " HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", true, ""},
        {"a POST waiting for 100-continue",
         "POST /x HTTP/1.1\r\n" + host + "Expect: 100-continue\r\nContent-Length: 1073741824\r\n\r\n", true, ""},
        {"a POST with '..'", "POST " + s.token_path() + "a/%2e%2e/b HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n",
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(s.port());
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.send_all(c.head), c.head.size());
        bool closed = false;
        if (!c.sends_body) {
            std::string answer = client.read_until_closed(2000ms, &closed);
            EXPECT_EQ(status_line(answer), c.status);
            // One request per connection, served or refused.
            EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
            EXPECT_TRUE(closed);
            continue;
        }
        // The server stops reading at the head: the socket buffers fill, then the connection breaks.
        std::size_t sent = client.send_all(body);
        EXPECT_LT(sent, body.size());
        client.read_until_closed(5000ms, &closed);
        EXPECT_TRUE(closed);
    }
}

TEST_F(MediaServer, ALargePostLeavesTheServersMemoryFlat) {
    ServedMedia s(files, {});
    ASSERT_EQ(s.error(), "");
    std::string block(1u << 20, 'x');
    for (const std::string& target : {std::string("/x"), s.token_path() + encoded(media)}) {
        SCOPED_TRACE(target);
        std::size_t before = resident_bytes();
        Client client(s.port());
        ASSERT_TRUE(client.connected());
        std::string head = "POST " + target + " HTTP/1.1\r\nHost: " + s.host() + "\r\nContent-Length: 1073741824\r\n\r\n";
        client.send_all(head);
        std::size_t sent = 0;
        for (int i = 0; i < 1024; ++i) {
            std::size_t n = client.send_all(block);
            sent += n;
            if (n < block.size()) break;
        }
        // Generous: what matters is that 1 GiB did not arrive, not the exact figure.
        EXPECT_LT(sent, 64u << 20);
        EXPECT_LT(resident_bytes(), before + (64u << 20));
    }
}

TEST_F(MediaServer, HoldsABoundedNumberOfConnectionsAndClosesIdleOnes) {
    shell::MediaServerLimits limits;
    limits.max_connections = 8;
    limits.idle_seconds = 1;
    ServedMedia s(files, limits);
    ASSERT_EQ(s.error(), "");

    std::vector<Client> held;
    for (unsigned i = 0; i < limits.max_connections; ++i) held.emplace_back(s.port());
    bool closed = false;
    // The ones beyond the limit are closed at once, with nothing read or answered.
    for (int i = 0; i < 4; ++i) {
        Client extra(s.port());
        ASSERT_TRUE(extra.connected());
        EXPECT_EQ(extra.read_until_closed(3000ms, &closed), "");
        EXPECT_TRUE(closed);
    }
    // Every held one is closed once it has been idle for the timeout.
    auto started = std::chrono::steady_clock::now();
    for (auto& c : held) {
        c.read_until_closed(10000ms, &closed);
        EXPECT_TRUE(closed);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    // Closed connections leave the count: many more than the limit, one after another, are served.
    for (unsigned i = 0; i < 4 * limits.max_connections; ++i) {
        Client c(s.port());
        ASSERT_TRUE(c.connected());
        c.send_all(get(s, "Connection: close\r\n"));
        EXPECT_EQ(status_line(c.read_until_closed(5000ms, &closed)), "HTTP/1.1 200 OK") << i;
    }
}

TEST_F(MediaServer, AStalledHeadIsClosedAfterTheIdleTimeout) {
    shell::MediaServerLimits limits;
    limits.idle_seconds = 1;
    ServedMedia s(files, limits);
    ASSERT_EQ(s.error(), "");
    Client c(s.port());
    std::string head = get(s);
    c.send_all(head.substr(0, head.size() / 2));
    bool closed = false;
    c.read_until_closed(10000ms, &closed);
    EXPECT_TRUE(closed);
}

}  // namespace
