#include "support/script_process.h"

#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/process.h"

extern char** environ;

namespace tltest {
namespace {

// Reads the script's first line ("PORT <n>") within the deadline.
int read_port(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        line.append(buf, static_cast<std::size_t>(n));
    }
    if (line.rfind("PORT ", 0) != 0) return 0;
    return std::stoi(line.substr(5));
}

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

ScriptProcess::ScriptProcess(const std::string& script, const std::vector<std::string>& script_args) {
    int fds[2];
    if (pipe(fds) != 0) platform::fatal(script + ": pipe failed");
    std::vector<std::string> args = {"python3", std::string(TL_SOURCE_DIR) + "/" + script};
    args.insert(args.end(), script_args.begin(), script_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) platform::fatal(script + ": cannot start python3: " + platform::system_error_text(rc));
    m_port = read_port(fds[0]);
    close(fds[0]);
    if (m_port == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        platform::fatal(script + ": no port reported");
    }
}

ScriptProcess::~ScriptProcess() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string loopback_get(int port, std::string_view path) {
    std::string body;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) platform::fatal("loopback_get: curl_easy_init failed");
    std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(path);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // whatever proxy a test has set up
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) platform::fatal("loopback_get " + url + ": " + curl_easy_strerror(rc));
    return body;
}

}  // namespace tltest
