// The output filter: the secret never comes out, wherever the writes split it, from this
// process or one it starts later; everything else comes out unchanged and in order, the last
// bytes before the writers end included.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/output_filter.h"

namespace {

const std::string secret(64, 'a');

// Runs `writes` in a child whose standard output and error are one pipe, the filter installed
// first; gives all that came through once every writer has ended.
std::string filtered(const std::vector<std::string>& writes, int fd = 1, bool from_grandchild = false) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], 1);
        ::dup2(p[1], 2);
        ::close(p[0]);
        ::close(p[1]);
        if (!platform::hide_in_output(secret)) ::_exit(3);
        if (from_grandchild && ::fork() != 0) ::_exit(0);  // the writer is a process started afterwards
        for (std::size_t i = 0; i < writes.size(); ++i)
            if (::write(fd, writes[i].data(), writes[i].size()) < 0) ::_exit(4);
        ::_exit(0);
    }
    ::close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(OutputFilter, TheSecretNeverComesOut) {
    const std::string dots = "\xe2\x80\xa6";
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        std::string want;
    };
    const Case cases[] = {
        {"plain lines", {"one\n", "two\n"}, "one\ntwo\n"},
        {"whole", {"url /" + secret + "/x\n"}, "url /" + dots + "/x\n"},
        {"twice in one write", {secret + secret + "\n"}, dots + dots + "\n"},
        {"split across writes", {"a /" + secret.substr(0, 30), secret.substr(30) + "/b\n"}, "a /" + dots + "/b\n"},
        {"a prefix that is not the secret", {"x" + secret.substr(0, 63), "b\n"}, "x" + secret.substr(0, 63) + "b\n"},
        {"a prefix at the very end", {"tail " + secret.substr(0, 10)}, "tail " + secret.substr(0, 10)},
        {"one past the secret", {std::string(65, 'a') + "\n"}, dots + "a\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filtered(c.writes, 1), c.want) << c.what;
        EXPECT_EQ(filtered(c.writes, 2), c.want) << c.what << " (standard error)";
    }
    EXPECT_EQ(filtered({"child /" + secret + "\n"}, 1, true), "child /" + dots + "\n");
}

TEST(OutputFilter, RefusesSecretsItCannotHold) {
    EXPECT_FALSE(platform::hide_in_output(""));
    EXPECT_FALSE(platform::hide_in_output(std::string(257, 'x')));
}

}  // namespace
