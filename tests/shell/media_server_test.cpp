// The loopback media server as another local process meets it: requests sent as raw bytes over
// TCP, so a head that a well-behaved client would never send gets through, and the server's own
// memory and connections are watched from the same process.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "media_server.h"
#include "support/child_role.h"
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
    Client& operator=(Client&& o) noexcept {
        std::swap(m_fd, o.m_fd);
        std::swap(m_connected, o.m_connected);
        return *this;
    }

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

    // The first `n` bytes of the answer, or fewer when the server closes or `wait` passes first.
    std::string read_prefix(std::size_t n, std::chrono::milliseconds wait) {
        std::string out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) break;
            char buf[256];
            ssize_t got = ::recv(m_fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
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

// Heads that never end, as a local process that wants the page's media kept out sends them: one
// byte to each connection every 200 ms, and a new connection in place of each one closed.
class SlowHeads {
public:
    SlowHeads(int port, unsigned count) : m_port(port) {
        for (unsigned i = 0; i < count; ++i) m_clients.emplace_back(port);
    }
    // Keeps them going for `turns` rounds; gives how many were closed by the server.
    unsigned trickle(unsigned turns) {
        unsigned closed_count = 0;
        for (unsigned t = 0; t < turns; ++t) {
            for (auto& c : m_clients) {
                bool closed = false;
                if (c.send_all("X") == 1) c.read_until_closed(0ms, &closed);
                else closed = true;
                if (!closed) continue;
                ++closed_count;
                c = Client(m_port);
            }
            std::this_thread::sleep_for(200ms);  // the attacker's pace, not a wait on the server
        }
        return closed_count;
    }

private:
    int m_port;
    std::vector<Client> m_clients;
};

// Another user's flood: drops to the unprivileged user "nobody" before it opens a socket (a
// socket's owner is the one who made it), then tries one well-formed request, and then keeps
// its slow heads going until it is killed.
void other_users_flood(const nlohmann::json& args) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        std::printf("cannot become nobody\n");
        return;
    }
    const int port = args.at("port").get<int>();
    Client one(port);
    one.send_all(args.at("request").get<std::string>());
    bool closed = false;
    std::string answer = one.read_until_closed(5000ms, &closed);
    std::printf("answer [%s] closed %d\n", status_line(answer).c_str(), closed ? 1 : 0);
    SlowHeads heads(port, args.at("count").get<unsigned>());
    std::printf("flooding\n");
    std::fflush(stdout);
    heads.trickle(1500);  // 5 minutes at most, should the test not end it
}
const bool registered = tltest::register_child_role("other user's flood", &other_users_flood);

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

TEST_F(MediaServer, WhenFullANewcomerTakesThePlaceOfTheOldestHeadNotOfAnAnswer) {
    shell::MediaServerLimits limits;
    limits.max_connections = 8;
    limits.head_seconds = 120;  // no deadline within the test: only the limit decides
    limits.idle_seconds = 120;
    ServedMedia s(files, limits);
    ASSERT_EQ(s.error(), "");

    // Full of connections still in their heads: a newcomer is served, and only the oldest of
    // them makes room for it; every other one is still served afterwards.
    std::vector<Client> heads;
    for (unsigned i = 0; i < limits.max_connections; ++i) heads.emplace_back(s.port());
    bool closed = false;
    Client newcomer(s.port());
    newcomer.send_all(get(s));
    EXPECT_EQ(status_line(newcomer.read_until_closed(5000ms, &closed)), "HTTP/1.1 200 OK");
    EXPECT_EQ(heads[0].read_until_closed(5000ms, &closed), "");
    EXPECT_TRUE(closed) << "the oldest head";
    for (std::size_t i = 1; i < heads.size(); ++i) {
        heads[i].send_all(get(s));
        EXPECT_EQ(status_line(heads[i].read_until_closed(5000ms, &closed)), "HTTP/1.1 200 OK") << i;
    }

    // Full of answers that their readers do not read: nothing may be dropped, so a newcomer is
    // closed at once with nothing read or answered.
    const fs::path big = dir / "media" / "big.mp4";
    std::ofstream(big).close();
    fs::resize_file(big, 256u << 20);  // far more than the socket buffers hold; sparse
    const std::string big_get =
        "GET " + s.token_path() + encoded(big) + " HTTP/1.1\r\nHost: " + s.host() + "\r\n\r\n";
    std::vector<Client> answers;
    for (unsigned i = 0; i < limits.max_connections; ++i) {
        answers.emplace_back(s.port());
        answers.back().send_all(big_get);
        // Its answer has begun, so its head has been read.
        EXPECT_EQ(answers.back().read_prefix(12, 5000ms), "HTTP/1.1 200") << i;
    }
    Client refused(s.port());
    refused.send_all(get(s));
    EXPECT_EQ(refused.read_until_closed(5000ms, &closed), "");
    EXPECT_TRUE(closed);

    // A closed connection leaves the count: many more than the limit, one after another, are served.
    answers.clear();
    std::string first;
    for (int attempt = 0; attempt < 100 && first != "HTTP/1.1 200 OK"; ++attempt) {
        Client c(s.port());
        c.send_all(get(s));
        first = status_line(c.read_until_closed(5000ms, &closed));
    }
    EXPECT_EQ(first, "HTTP/1.1 200 OK") << "once the readers are gone";
    for (unsigned i = 0; i < 4 * limits.max_connections; ++i) {
        Client c(s.port());
        c.send_all(get(s));
        EXPECT_EQ(status_line(c.read_until_closed(5000ms, &closed)), "HTTP/1.1 200 OK") << i;
    }
}

TEST_F(MediaServer, AHeadGetsItsDeadlineFromTheAcceptHoweverSlowlyItTrickles) {
    shell::MediaServerLimits limits;
    limits.head_seconds = 1;
    limits.idle_seconds = 120;  // each byte comes far within this: only the deadline can end it
    ServedMedia s(files, limits);
    ASSERT_EQ(s.error(), "");
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "a silent head" : "a head sent a byte every 50 ms");
        Client c(s.port());
        // 400 bytes of head: 20 s at this pace, far past the deadline.
        const std::string head = get(s, "X-Pad: " + std::string(400, 'p') + "\r\n");
        bool closed = false;
        for (std::size_t i = 0; i < head.size() && !closed; ++i) {
            if (!silent && c.send_all(head.substr(i, 1)) != 1) closed = true;  // reset: closed as well
            if (!closed) c.read_until_closed(50ms, &closed);
        }
        EXPECT_TRUE(closed);
    }
}

// What the page's media elements do while the flood runs: each play a fresh connection asking
// for the file from its start, answered whole.
void expect_plays(const ServedMedia& s, const std::string& request, unsigned plays) {
    for (unsigned i = 0; i < plays; ++i) {
        Client c(s.port());
        ASSERT_TRUE(c.connected());
        c.send_all(request);
        bool closed = false;
        std::string answer = c.read_until_closed(10000ms, &closed);
        EXPECT_EQ(status_line(answer), "HTTP/1.1 206 Partial Content") << "play " << i;
        EXPECT_TRUE(answer.ends_with("\r\n\r\nvideo bytes")) << "play " << i;
    }
}

TEST_F(MediaServer, SlowHeadsOfAnotherUserNeverReachThePagesMedia) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ServedMedia s(files, {});
    ASSERT_EQ(s.error(), "");
    const std::string play = get(s, "Range: bytes=0-\r\n");
    for (unsigned count : {64u, 200u}) {
        SCOPED_TRACE(std::to_string(count) + " slow heads");
        const fs::path log = dir / ("flood-" + std::to_string(count) + ".log");
        auto flood = tltest::start_in_child_role("other user's flood",
                                                 {{"port", s.port()}, {"count", count}, {"request", play}}, log);
        ASSERT_EQ(flood->error(), "");
        ASSERT_TRUE(flood->wait_until([&] { return text_of(log).find("flooding\n") != std::string::npos; }, 60000ms))
            << text_of(log);
        // Even a right request with the token: closed at once, unanswered.
        EXPECT_NE(text_of(log).find("answer [] closed 1\n"), std::string::npos) << text_of(log);
        expect_plays(s, play, 20);
        EXPECT_TRUE(flood->running()) << "the flood went on throughout: " << text_of(log);
        flood->kill();
    }
}

TEST_F(MediaServer, SlowHeadsOfTheUsersOwnMakeRoomForThePagesMedia) {
    ServedMedia s(files, {});
    ASSERT_EQ(s.error(), "");
    const std::string play = get(s, "Range: bytes=0-\r\n");
    for (unsigned count : {64u, 200u}) {
        SCOPED_TRACE(std::to_string(count) + " slow heads");
        SlowHeads heads(s.port(), count);
        heads.trickle(2);
        expect_plays(s, play, 20);
        // Some of them were dropped for the plays, or at their deadline.
        EXPECT_GT(heads.trickle(30), 0u);
        expect_plays(s, play, 20);
    }
}

TEST_F(MediaServer, SeveralRangesGetTheWholeFileOr416NeverParts) {
    const fs::path big = dir / "media" / "big.mp4";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1u << 20, 'v');
        out << block;
    }
    ServedMedia s(files, {});
    ASSERT_EQ(s.error(), "");
    auto ask = [&](const std::string& range) {
        Client c(s.port());
        c.send_all("GET " + s.token_path() + encoded(big) + " HTTP/1.1\r\nHost: " + s.host() + "\r\nRange: " + range + "\r\n\r\n");
        bool closed = false;
        return c.read_until_closed(10000ms, &closed);
    };
    auto body_of = [](const std::string& answer) { return answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)); };

    // A thousand overlapping ranges of the whole file: a header of 10 KB.
    std::string overlapping = "bytes=0-1048575";
    for (int i = 1; i < 1000; ++i) overlapping += ",0-1048575";
    std::size_t before = resident_bytes();
    std::string answer = ask(overlapping);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(answer).size(), 1u << 20);
    EXPECT_EQ(answer.find("multipart"), std::string::npos);
    // Generous: a multi-part body would have cost a thousand times the file.
    EXPECT_LT(resident_bytes(), before + (64u << 20));

    struct Case {
        std::string range;
        std::string status;
        std::size_t body;
    } cases[] = {
        {"bytes=0-1,4-5", "HTTP/1.1 200 OK", 1u << 20},
        {"bytes=0-9", "HTTP/1.1 206 Partial Content", 10},  // a single range stays as it is
        {"bytes=-4", "HTTP/1.1 206 Partial Content", 4},
        {"bytes=2000000-,3000000-", "HTTP/1.1 416 Requested Range Not Satisfiable", 0},
        {"bytes=9-5,0-1", "HTTP/1.1 200 OK", 1u << 20},  // malformed: ignored
    };
    for (const auto& c : cases) {
        std::string a = ask(c.range);
        EXPECT_EQ(status_line(a), c.status) << c.range;
        EXPECT_EQ(body_of(a).size(), c.body) << c.range;
    }
}

}  // namespace
