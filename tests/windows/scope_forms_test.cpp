// The file-system scope on real Windows folders: every other spelling of a path (a drive letter's
// case, the \\?\ and \\.\ prefixes, shares, 8.3 short names, alternate data streams, trailing dots
// and spaces) is refused where its plain form is, and the plain admitted forms still pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/paths.h"
#include "scope_path.h"
#include "shell/capabilities.h"
#include "support/temp_dir.h"
#include "win_test_support.h"

namespace fs = std::filesystem;

namespace {

std::string short_form(const fs::path& p) {
    wchar_t buffer[32768];
    // GetShortPathNameW returns the length without the NUL, the size it needs when the buffer is
    // too small, or 0 on failure. Both failure cases give an empty string, which the check at the
    // secret folder rejects.
    DWORD n = GetShortPathNameW(p.c_str(), buffer, 32768);
    return n == 0 || n >= 32768 ? std::string() : wintest::utf8(std::wstring_view(buffer, n));
}

TEST(ScopeForms, EachFormIsRefusedWhereItsPlainFormIsAndThePlainAdmittedFormsPass) {
    const auto base = tltest::off_scope_base();
    // The test is skipped, with the helper's reason, when it supplies no base folder.
    if (!base.folder) GTEST_SKIP() << base.why_none;
    tltest::TempDir tmp(*base.folder);
    // canonical makes r the real spelling, so the plain forms match exactly what the scope
    // compares against.
    const fs::path root = fs::canonical(tmp.path());
    for (const char* d : {"home/KrellVD/element", "home/Secret Folder", "home/.ssh", "outside"})
        fs::create_directories(root / d);
    for (const char* f : {"home/KrellVD/valdrune.zip", "home/Secret Folder/key", "home/.ssh/id", "outside/x"})
        ASSERT_TRUE(wintest::write_bytes(root / f, "x"));

    shell::BaseDirs dirs;
    dirs.home = root / "home";
    // The test starts from the launcher's own grant for removal and adds two deny entries: the
    // secret folder itself and everything below it.
    auto granted = shell::check_call(tl::launcher_capabilities(), "plugin:fs|remove", "main", "main", true);
    ASSERT_TRUE(granted.ok());
    shell::CallScopes scopes = *granted;
    scopes.deny.push_back(nlohmann::json{{"path", "$HOME/Secret Folder"}});
    scopes.deny.push_back(nlohmann::json{{"path", "$HOME/Secret Folder/**"}});

    const std::string r = platform::to_text(root);                   // Z:\...\tl-test-...
    // Setting bit 0x20 lowercases an ASCII letter: 'Z' (0x5A) becomes 'z' (0x7A).
    const std::string lower = std::string(1, static_cast<char>(r[0] | 0x20)) + r.substr(1);
    // This builds the administrative-share spelling. For "Z:\a", r.substr(2) drops "Z:", giving
    // "\\localhost\Z$\a".
    const std::string unc = "\\\\localhost\\" + r.substr(0, 1) + "$" + r.substr(2);
    auto forms_of = [&](const std::string& rel) {
        const std::string plain = r + "\\" + rel;
        // The share prefix "\\localhost\" is 12 characters, so unc.substr(12) starts at "Z$" and
        // builds the long UNC form "\\?\UNC\localhost\Z$\...".
        return std::vector<std::string>{"\\\\?\\" + plain, "\\\\.\\" + plain, "//?/" + plain, "\\??\\" + plain,
                                        unc + "\\" + rel, "\\\\?\\UNC\\localhost\\" + unc.substr(12) + "\\" + rel,
                                        plain + "::$DATA", plain + ":stream", plain + ".", plain + " ", plain + ". ."};
    };

    struct Case {
        std::string rel;  // below the fixture's root
        bool allowed;     // the plain form
        std::vector<std::string> more;  // other spellings, each refused
    };
    const std::string secret_short = short_form(root / "home/Secret Folder");
    const std::string ssh_short = short_form(root / "home/.ssh");
    ASSERT_FALSE(secret_short.empty());
    // The extra forms cover 8.3 names, a trailing dot or space on a middle name, a stream on a
    // folder name, case changes of a denied name, a ".." that leaves the admitted tree, and an
    // admitted folder reached through "." and ".." with a trailing dot.
    const std::vector<Case> cases = {
        {"home\\KrellVD\\valdrune.zip", true, {r + "\\home\\KrellVD.\\valdrune.zip", r + "\\home\\KrellVD:x\\valdrune.zip"}},
        {"home\\KrellVD\\element", true, {r + "\\home\\KrellVD\\element\\."  "\\..\\element."}},
        {"home\\Secret Folder\\key", false,
         {secret_short + "\\key", r + "\\home\\Secret Folder.\\key", r + "\\home\\Secret Folder \\key",
          lower + "\\home\\Secret Folder\\key", r + "\\home\\SECRET FOLDER\\key"}},
        {"home\\.ssh\\id", false, {ssh_short + "\\id", r + "\\home\\.ssh.\\id", r + "\\home\\.SSH\\id"}},
        {"outside\\x", false, {lower + "\\outside\\x", r + "\\home\\..\\outside\\x"}},
    };
    using shell::scope::LastLink;
    for (const auto& c : cases) {
        // Each case is checked both with the last name followed and with it kept as itself, and
        // the result must not differ.
        for (LastLink last : {LastLink::follow, LastLink::keep}) {
            SCOPED_TRACE(last == LastLink::follow ? "the last name followed" : "the last name kept as itself");
            const std::string plain = r + "\\" + c.rel;
            EXPECT_EQ(shell::scope::check_path(scopes, dirs, plain, last).ok(), c.allowed) << plain;
            EXPECT_EQ(shell::scope::check_path(scopes, dirs, lower + "\\" + c.rel, last).ok(), c.allowed)
                << "the drive letter's case changes nothing: " << plain;
            std::vector<std::string> refused = forms_of(c.rel);
            refused.insert(refused.end(), c.more.begin(), c.more.end());
            for (const auto& form : refused) {
                auto checked = shell::scope::check_path(scopes, dirs, form, last);
                EXPECT_FALSE(checked.ok()) << form << " (a form of " << plain << ")";
                if (!checked.ok()) {
                    // The error must quote the form exactly as given, not a normalised spelling of
                    // it.
                    EXPECT_TRUE(checked.error().starts_with("forbidden path: " + form)) << checked.error();
                }
            }
        }
    }
    // The folder itself by its short name, as a removal names it: the short name is the
    // system's (SECRET~1 on Windows, another form under Wine) and reaches the denied folder.
    EXPECT_FALSE(shell::scope::check_path(scopes, dirs, secret_short, LastLink::keep).ok()) << secret_short;
    // The .ssh folder's short name must be refused as the folder itself, not only as the parent of
    // a file.
    EXPECT_FALSE(shell::scope::check_path(scopes, dirs, ssh_short, LastLink::keep).ok()) << ssh_short;
}

}  // namespace
