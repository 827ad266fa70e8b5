// The one place where every answer's JSON text is made: bytes from outside that are not UTF-8
// (a server's Location or status line, a file name in an error) never keep a call from its
// answer.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/app_handle.h"

namespace {

using nlohmann::json;

// Every answer's text is made by the Responder, whatever bytes a text from outside holds.
TEST(Responder, TextsThatAreNotUtf8AreSentWithReplacements) {
    std::vector<std::pair<bool, std::string>> sent;
    shell::Responder first([&](bool ok, std::string text) { sent.emplace_back(ok, std::move(text)); });
    first.reject("Location: http://x/\xff\x1b");
    shell::Responder second([&](bool ok, std::string text) { sent.emplace_back(ok, std::move(text)); });
    second.resolve(json{{"statusText", "O\xc3"}, {"ok", true}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(false, std::string(R"("Location: http://x/)" "\xef\xbf\xbd" R"(\u001b")")));
    EXPECT_EQ(sent[1], std::make_pair(true, std::string(R"({"ok":true,"statusText":"O)" "\xef\xbf\xbd" R"("})")));
}

}  // namespace
