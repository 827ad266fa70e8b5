// What the chooser answers for the names the player picked, as its GTK handler sends it: a name
// that is not UTF-8 (a Linux folder may have one) is refused with its name shown, never thrown
// from inside the dialog's callback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/chooser_answer.h"
#include "shell/app_handle.h"

namespace {

using nlohmann::json;
using shell::services::chooser_answer;

TEST(ChooserAnswer, NamesAnswerAsTheyArePickedAndOthersAreRefused) {
    const std::string bad = "/home/jos\xe9/Jogos";  // Latin-1, as an old folder may be named
    const std::string refused = "plugin:dialog|open: the chosen path is not valid UTF-8: /home/jos\xef\xbf\xbd/Jogos";
    struct Case {
        const char* what;
        bool accepted;
        std::vector<std::string> names;
        bool multiple;
        json value;             // when answered
        const char* error;      // else
    };
    const Case cases[] = {
        {"cancelled", false, {}, false, nullptr, nullptr},
        {"one folder", true, {"/home/José/KrellVD"}, false, "/home/José/KrellVD", nullptr},
        {"nothing picked", true, {}, false, nullptr, nullptr},
        {"several, one asked for", true, {"/a", "/b"}, false, "/a", nullptr},
        {"several", true, {"/a", "/b"}, true, json::array({"/a", "/b"}), nullptr},
        {"several, none picked", true, {}, true, json::array(), nullptr},
        {"a name that is not UTF-8", true, {bad}, false, nullptr, refused.c_str()},
        {"one of several", true, {"/a", bad}, true, nullptr, refused.c_str()},
        {"a cut sequence", true, {"/home/Jos\xc3"}, false, nullptr,
         "plugin:dialog|open: the chosen path is not valid UTF-8: /home/Jos\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = chooser_answer(c.accepted, c.names, c.multiple);
        bool sent_ok = false;
        std::string sent;
        shell::services::send(shell::Responder([&](bool ok, std::string text) {
                                  sent_ok = ok;
                                  sent = std::move(text);
                              }),
                              a);
        if (c.error == nullptr) {
            ASSERT_TRUE(a.ok()) << a.error();
            EXPECT_EQ(*a, c.value);
            EXPECT_TRUE(sent_ok);
            EXPECT_EQ(json::parse(sent), c.value);
        } else {
            ASSERT_FALSE(a.ok());
            EXPECT_EQ(a.error(), c.error);
            EXPECT_FALSE(sent_ok);
            EXPECT_EQ(json::parse(sent), c.error);
        }
    }
}

}  // namespace
