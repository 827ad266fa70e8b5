// Files on Windows: wide names survive every operation, the share modes let other openers
// rename and delete what the launcher holds open, a folder is never deleted as a file, a
// replaced file never shows half its new content or leaves its temporary file behind, a file
// written whole is never reached through a link, and a file lock has one holder at a time.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "win_test_support.h"

namespace {

using wintest::utf16;
namespace fs = std::filesystem;

std::string read_all(const platform::InputFile& in) {
    std::string out;
    std::array<char, 7> block;  // small, so that the reads walk through the file at offsets
    for (std::uint64_t at = 0;;) {
        auto n = in.read_at(at, block.data(), block.size());
        EXPECT_TRUE(n.ok()) << (n.ok() ? "" : n.error());
        if (!n.ok() || *n == 0) return out;
        out.append(block.data(), *n);
        at += *n;
    }
}

// UTF-8 names with "ç", "ã" and characters outside the BMP (a surrogate pair in UTF-16).
const std::vector<std::string> wide_names = {
    "\xC3\xA7.txt",                                   // ç.txt
    "\xC3\xA3",                                       // ã
    "\xF0\x9F\x98\x80.bin",                           // 😀.bin
    "atualiza\xC3\xA7\xC3\xA3o \xF0\x9D\x84\x9E.dat",  // atualização 𝄞.dat
};

TEST(WideNames, RoundTripThroughCreateReadReplaceAndDelete) {
    wintest::TempFolder dir;
    const std::string folder = platform::join(platform::to_text(dir.path()), "pasta \xC3\xA7\xC3\xA3 \xF0\x9F\x98\x80\\sub");
    ASSERT_TRUE(platform::create_folders(folder).ok());
    for (const auto& name : wide_names) {
        SCOPED_TRACE(name);
        const std::string path = platform::join(folder, name);
        const auto native = platform::from_text(path);
        {
            auto out = platform::OutputFile::create(path);
            ASSERT_TRUE(out.ok()) << out.error();
            ASSERT_TRUE(out->write_all("first content", 13).ok());
        }
        // The system lists the name as its exact UTF-16 form.
        EXPECT_EQ(wintest::names_in(native.parent_path()), std::vector<std::wstring>{utf16(name)});
        EXPECT_EQ(wintest::read_bytes(dir.path() / utf16("pasta \xC3\xA7\xC3\xA3 \xF0\x9F\x98\x80") / L"sub" / utf16(name)),
                  "first content");

        auto info = platform::file_info(path);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->size, 13u);
        EXPECT_FALSE(info->is_dir);
        {
            auto in = platform::InputFile::open(path);
            ASSERT_TRUE(in.ok()) << in.error();
            EXPECT_EQ(read_all(*in), "first content");
        }

        ASSERT_TRUE(platform::write_whole_file(native, "second").ok());
        EXPECT_EQ(wintest::read_bytes(native), "second");
        auto replaced = platform::replace_file_contents(native, "third, and longer than the others");
        ASSERT_TRUE(replaced.ok()) << replaced.error();
        EXPECT_EQ(wintest::read_bytes(native), "third, and longer than the others");

        EXPECT_TRUE(platform::path_exists(native));
        auto removed = platform::remove_file(native);
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_FALSE(platform::path_exists(native));
        EXPECT_TRUE(wintest::names_in(native.parent_path()).empty());
    }
}

TEST(WideNames, ConvertBothWaysWithoutLoss) {
    for (const auto& name : wide_names) {
        EXPECT_EQ(platform::from_text(name).native(), utf16(name));
        EXPECT_EQ(platform::to_text(fs::path(utf16(name))), name);
    }
    // An unpaired surrogate is no text: it reads as U+FFFD.
    EXPECT_EQ(platform::to_text(fs::path(std::wstring{L'a', wchar_t(0xD800), L'b'})), "a\xEF\xBF\xBD" "b");
    // Bytes that are not UTF-8 become U+FFFD on the way in.
    EXPECT_EQ(platform::from_text("a\xFF" "b\xC3").native(), (std::wstring{L'a', wchar_t(0xFFFD), L'b', wchar_t(0xFFFD)}));
}

TEST(Remove, FailsOnAFolderAndOnWhatIsMissing) {
    wintest::TempFolder dir;
    auto folder = dir / L"pasta";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    auto on_folder = platform::remove_file(folder);
    ASSERT_FALSE(on_folder.ok());
    EXPECT_EQ(on_folder.error(), platform::system_error_text(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(platform::path_exists(folder));
    auto info = platform::file_info(platform::to_text(folder));
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info->is_dir);

    auto missing = platform::remove_file(dir / L"missing.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(ShareModes, AFileOpenForReadingCanBeRenamedAndDeletedByAnotherOpener) {
    wintest::TempFolder dir;
    auto original = dir / utf16("valdrune \xC3\xA7.zip");
    ASSERT_TRUE(wintest::write_bytes(original, "package bytes"));
    auto in = platform::InputFile::open(platform::to_text(original));
    ASSERT_TRUE(in.ok()) << in.error();

    // Another opener may read and write it meanwhile.
    HANDLE other = CreateFileW(original.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(other);

    auto renamed = dir / L"renamed.zip";
    ASSERT_TRUE(MoveFileExW(original.c_str(), renamed.c_str(), 0)) << GetLastError();
    EXPECT_EQ(read_all(*in), "package bytes");
    ASSERT_TRUE(DeleteFileW(renamed.c_str())) << GetLastError();
    EXPECT_EQ(read_all(*in), "package bytes");  // the open handle still reads it

    // Through the platform layer too: the extraction removes the package it still reads.
    ASSERT_TRUE(wintest::write_bytes(original, "again"));
    auto again = platform::InputFile::open(platform::to_text(original));
    ASSERT_TRUE(again.ok());
    auto removed = platform::remove_file(original);
    EXPECT_TRUE(removed.ok()) << removed.error();
}

TEST(ShareModes, AnOpenerThatDoesNotShareDeletionBlocksTheRemoval) {
    // The hostile case beside the good one: shows that the system enforces share modes here.
    wintest::TempFolder dir;
    auto path = dir / L"held.zip";
    ASSERT_TRUE(wintest::write_bytes(path, "x"));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto removed = platform::remove_file(path);
    EXPECT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), platform::system_error_text(ERROR_SHARING_VIOLATION));
    // Opening it for reading still works: it asks only for read access, which the holder shares.
    auto in = platform::InputFile::open(platform::to_text(path));
    EXPECT_TRUE(in.ok()) << in.error();
    CloseHandle(held);
    EXPECT_TRUE(platform::remove_file(path).ok());
}

TEST(ShareModes, AFileBeingWrittenCanBeReadRenamedAndDeleted) {
    wintest::TempFolder dir;
    auto partial = dir / L"valdrune.zip.partial";
    auto out = platform::OutputFile::create(platform::to_text(partial));
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_TRUE(out->write_all("abc", 3).ok());
    EXPECT_EQ(wintest::read_bytes(partial), "abc");
    auto renamed = dir / L"valdrune.zip";
    ASSERT_TRUE(MoveFileExW(partial.c_str(), renamed.c_str(), 0)) << GetLastError();
    EXPECT_TRUE(DeleteFileW(renamed.c_str())) << GetLastError();
}

TEST(OutputFile, TruncatesAndGivesBackReservedRoom) {
    wintest::TempFolder dir;
    auto path = dir / L"file.bin";
    ASSERT_TRUE(wintest::write_bytes(path, std::string(1000, 'x')));
    {
        auto out = platform::OutputFile::create(platform::to_text(path));
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(wintest::read_bytes(path), "");
        out->reserve(8u << 20);
        ASSERT_TRUE(out->write_all("0123456789", 10).ok());
        auto during = platform::file_info(platform::to_text(path));
        ASSERT_TRUE(during.ok());
        EXPECT_EQ(during->size, 10u);  // the room set aside is no length
    }
    EXPECT_EQ(wintest::read_bytes(path), "0123456789");
    // A large write goes through whole.
    std::string big(3u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
    {
        auto out = platform::OutputFile::create(platform::to_text(path));
        ASSERT_TRUE(out.ok());
        ASSERT_TRUE(out->write_all(big.data(), big.size()).ok());
    }
    EXPECT_EQ(wintest::read_bytes(path), big);
}

TEST(InputFile, ReadsAtOffsetsAndStopsAtTheEnd) {
    wintest::TempFolder dir;
    auto path = dir / L"data.bin";
    ASSERT_TRUE(wintest::write_bytes(path, "0123456789"));
    auto in = platform::InputFile::open(platform::to_text(path));
    ASSERT_TRUE(in.ok()) << in.error();
    auto size = in->size();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, 10u);
    struct Case {
        std::uint64_t offset;
        std::size_t len;
        std::string want;
    };
    for (const auto& c : {Case{0, 4, "0123"}, Case{6, 4, "6789"}, Case{8, 10, "89"}, Case{10, 4, ""},
                          Case{1000, 4, ""}, Case{std::uint64_t{1} << 40, 4, ""}, Case{3, 0, ""}}) {
        char buffer[16] = {};
        auto n = in->read_at(c.offset, buffer, c.len);
        ASSERT_TRUE(n.ok()) << c.offset << ": " << n.error();
        EXPECT_EQ(std::string(buffer, *n), c.want) << c.offset;
    }
}

TEST(Replace, LeavesNoTemporaryFileAndKeepsTheOldContentOnFailure) {
    wintest::TempFolder dir;
    auto target = dir / L"download_state.json";
    ASSERT_TRUE(platform::replace_file_contents(target, "{\"a\":1}").ok());  // no file yet
    ASSERT_TRUE(platform::replace_file_contents(target, "{\"a\":2}").ok());
    EXPECT_EQ(wintest::read_bytes(target), "{\"a\":2}");
    EXPECT_EQ(wintest::names_in(dir.path()), std::vector<std::wstring>{L"download_state.json"});

    // A folder in the file's place: the rename fails, and the temporary file goes away.
    auto blocked = dir / L"blocked.json";
    ASSERT_TRUE(CreateDirectoryW(blocked.c_str(), nullptr));
    EXPECT_FALSE(platform::replace_file_contents(blocked, "x").ok());
    EXPECT_EQ(wintest::names_in(dir.path()), (std::vector<std::wstring>{L"blocked.json", L"download_state.json"}));

    // Its two steps: a new file never takes over one that exists, and the rename goes through
    // while another opener that shares deletion holds the target (a replacing rename with POSIX
    // semantics): the reader keeps the old file, the name shows the new one.
    auto fresh = platform::write_new_file(target, "clobbered");
    ASSERT_FALSE(fresh.ok());
    EXPECT_EQ(fresh.error(), platform::system_error_text(ERROR_FILE_EXISTS));
    EXPECT_EQ(wintest::read_bytes(target), "{\"a\":2}");
    auto source = dir / L"new.json";
    ASSERT_TRUE(platform::write_new_file(source, "{\"a\":3}").ok());
    {
        auto reader = platform::InputFile::open(platform::to_text(target));
        ASSERT_TRUE(reader.ok());
        auto renamed = platform::rename_replacing(source, target);
        if (renamed.ok() || !wintest::under_wine()) {
            ASSERT_TRUE(renamed.ok()) << renamed.error();
            EXPECT_EQ(wintest::read_bytes(target), "{\"a\":3}");
            char old[8] = {};
            auto n = reader->read_at(0, old, sizeof old);
            ASSERT_TRUE(n.ok());
            EXPECT_EQ(std::string(old, *n), "{\"a\":2}");
        } else {
            // Wine has no rename with POSIX semantics and refuses to replace a file that is open;
            // what it can check is that the refusal, after its bounded retry, keeps both files.
            std::printf("skipped under Wine: a replacing rename while a reader holds the target\n");
            EXPECT_EQ(wintest::read_bytes(target), "{\"a\":2}");
            EXPECT_EQ(wintest::read_bytes(source), "{\"a\":3}");
        }
    }
    if (platform::path_exists(source)) {
        ASSERT_TRUE(platform::rename_replacing(source, target).ok());
    }
    EXPECT_EQ(wintest::read_bytes(target), "{\"a\":3}");
    EXPECT_FALSE(platform::path_exists(source));

    // A missing folder fails at once.
    auto nowhere = platform::replace_file_contents(dir / L"missing" / L"x.json", "x");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), platform::system_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(CreateFolders, MakesParentsAcceptsWhatExistsAndRefusesAFileInTheWay) {
    wintest::TempFolder dir;
    const std::string base = platform::to_text(dir.path());
    const std::string deep = platform::join(base, "a\\b/c\xC3\xA7\\d");
    ASSERT_TRUE(platform::create_folders(deep).ok());
    ASSERT_TRUE(platform::create_folders(deep).ok());
    ASSERT_TRUE(platform::create_folders(deep + "\\").ok());
    EXPECT_TRUE(platform::file_info(deep)->is_dir);
    EXPECT_TRUE(platform::create_folders("").ok());

    ASSERT_TRUE(wintest::write_bytes(dir / L"file", "x"));
    EXPECT_FALSE(platform::create_folders(platform::join(base, "file")).ok());
    EXPECT_FALSE(platform::create_folders(platform::join(base, "file\\below")).ok());
}

TEST(HostilePaths, ANulNeverNamesAShorterPath) {
    wintest::TempFolder dir;
    ASSERT_TRUE(wintest::write_bytes(dir / L"a", "keep"));
    const std::string with_nul = platform::to_text(dir.path()) + std::string("\\a\0.txt", 7);
    const std::string invalid = "path contains a NUL character";
    EXPECT_EQ(platform::InputFile::open(with_nul).error(), invalid);
    EXPECT_EQ(platform::OutputFile::create(with_nul).error(), invalid);
    EXPECT_EQ(platform::file_info(with_nul).error(), invalid);
    EXPECT_EQ(platform::create_folders(with_nul).error(), invalid);
    const auto native = platform::from_text(with_nul);
    EXPECT_FALSE(platform::path_exists(native));
    EXPECT_EQ(platform::remove_file(native).error(), invalid);
    EXPECT_EQ(platform::write_whole_file(native, "x").error(), invalid);
    EXPECT_EQ(platform::replace_file_contents(native, "x").error(), invalid);
    EXPECT_EQ(platform::write_new_file(native, "x").error(), invalid);
    EXPECT_EQ(platform::rename_replacing(dir / L"a", native).error(), invalid);
    EXPECT_EQ(wintest::read_bytes(dir / L"a"), "keep");
    EXPECT_EQ(wintest::names_in(dir.path()), std::vector<std::wstring>{L"a"});
}

TEST(WriteWholeFile, NeverWritesThroughALink) {
    wintest::TempFolder dir;
    const fs::path target = dir.path() / L"users-file.txt";
    const fs::path trace = dir.path() / L"backend_error_trace.log";
    ASSERT_TRUE(platform::write_whole_file(target, "the user's own").ok());
    // The good case: created, then replaced whole.
    ASSERT_TRUE(platform::write_whole_file(trace, "a longer first text").ok());
    ASSERT_TRUE(platform::write_whole_file(trace, "URL: x").ok());
    EXPECT_EQ(wintest::read_bytes(trace), "URL: x");

    ASSERT_TRUE(DeleteFileW(trace.c_str()));
    ASSERT_TRUE(CreateHardLinkW(trace.c_str(), target.c_str(), nullptr));
    EXPECT_EQ(platform::write_whole_file(trace, "URL: x").error(), platform::not_own_plain_file);
    EXPECT_EQ(wintest::read_bytes(target), "the user's own");

    ASSERT_TRUE(DeleteFileW(trace.c_str()));
    // A symbolic link needs a privilege that a plain account may lack: tried where it can be made.
    // Windows refuses the write at the reparse point; Wine opens its own kind of link without
    // saying it is one, so only what matters in both is checked: the target is left as it was.
    if (CreateSymbolicLinkW(trace.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        (void)platform::write_whole_file(trace, "URL: x");
        EXPECT_EQ(wintest::read_bytes(target), "the user's own");
    }
}

TEST(FileLock, OneHolderAtATimeAndFreeAgainOnceItsHolderHasGone) {
    wintest::TempFolder dir;
    const fs::path lock_path = dir.path() / L"restart.lock";
    {
        auto first = platform::FileLock::try_take(lock_path);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first->has_value());
        auto second = platform::FileLock::try_take(lock_path);
        ASSERT_TRUE(second.ok()) << second.error();
        EXPECT_FALSE(second->has_value());
    }
    auto again = platform::FileLock::try_take(lock_path);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again->has_value());
}

}  // namespace

namespace {

TEST(LongPaths, FullPathsTakeTheLongFormAndOthersStayAsTheyAre) {
    struct Case {
        std::wstring path;
        std::wstring api;
    };
    const std::vector<Case> cases = {
        {L"C:\\KrellVD\\valdrune.zip", L"\\\\?\\C:\\KrellVD\\valdrune.zip"},
        {L"c:/KrellVD/./element/../valdrune.zip", L"\\\\?\\c:\\KrellVD\\valdrune.zip"},
        {L"C:\\KrellVD\\valdrune.zip. . ", L"\\\\?\\C:\\KrellVD\\valdrune.zip"},  // as the system reads it
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\jogos\\x.dat", L"\\\\?\\UNC\\server\\share\\jogos\\x.dat"},
        {L"//server/share/jogos/x.dat", L"\\\\?\\UNC\\server\\share\\jogos\\x.dat"},
        {L"\\\\?\\C:\\KrellVD\\a..\\x", L"\\\\?\\C:\\KrellVD\\a..\\x"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\.\\pipe\\tl", L"\\\\.\\pipe\\tl"},
        {L"valdrune.zip", L"valdrune.zip"},
        {L"element\\..\\x", L"element\\..\\x"},
        {L"C:valdrune.zip", L"C:valdrune.zip"},
        {L"\\KrellVD\\x", L"\\KrellVD\\x"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        auto api = platform::wide::api_path(fs::path(c.path));
        ASSERT_TRUE(api.ok()) << wintest::utf8(c.path) << ": " << api.error();
        EXPECT_EQ(*api, c.api) << wintest::utf8(c.path) << " gave " << wintest::utf8(*api);
    }
}

TEST(LongPaths, FoldersPast248AndFilesPast260CharactersRoundTrip) {
    wintest::TempFolder dir;
    std::string folder = platform::to_text(dir.path());
    while (folder.size() < 300) folder = platform::join(folder, "pasta longa \xC3\xA7\xC3\xA3 " + std::to_string(folder.size()));
    const std::string file = platform::join(folder, std::string(40, 'x') + ".dat");
    ASSERT_GT(utf16(folder).size(), 248u);
    ASSERT_GT(utf16(file).size(), 260u);
    ASSERT_TRUE(platform::create_folders(folder).ok());
    EXPECT_TRUE(platform::file_info(folder)->is_dir);
    {
        auto out = platform::OutputFile::create(file);
        ASSERT_TRUE(out.ok()) << out.error();
        ASSERT_TRUE(out->write_all("long", 4).ok());
    }
    const auto native = platform::from_text(file);
    EXPECT_EQ(wintest::read_bytes(fs::path(L"\\\\?\\" + native.native())), "long");
    {
        auto in = platform::InputFile::open(file);
        ASSERT_TRUE(in.ok()) << in.error();
        EXPECT_EQ(read_all(*in), "long");
    }
    ASSERT_TRUE(platform::write_whole_file(native, "longer").ok());
    auto replaced = platform::replace_file_contents(native, "longest");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(platform::read_small_file(native, 100).value(), "longest");
    ASSERT_TRUE(platform::rename_replacing(native, platform::from_text(file + ".moved")).ok());
    EXPECT_TRUE(platform::path_exists(platform::from_text(file + ".moved")));
    ASSERT_TRUE(platform::remove_file(platform::from_text(file + ".moved")).ok());
    EXPECT_TRUE(wintest::names_in(platform::from_text(folder)).empty());
}

}  // namespace

namespace {

TEST(Attributes, ReadOnlyHiddenAndSystemFilesAreDeletedAndReplacedLikeAnyOther) {
    wintest::TempFolder dir;
    for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                             DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE}}) {
        SCOPED_TRACE(attributes);
        auto path = dir / L"skin.dat";
        auto mark = [&] {
            ASSERT_TRUE(wintest::write_bytes(path, "old"));
            ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
        };
        mark();
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            // The hostile case: the system itself refuses, so the platform layer's success shows.
            EXPECT_FALSE(DeleteFileW(path.c_str()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
        auto removed = platform::remove_file(path);
        ASSERT_TRUE(removed.ok()) << removed.error();
        EXPECT_FALSE(platform::path_exists(path));

        mark();
        auto written = platform::write_whole_file(path, "new");
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(wintest::read_bytes(path), "new");

        mark();
        {
            auto out = platform::OutputFile::create(platform::to_text(path));
            ASSERT_TRUE(out.ok()) << out.error();
            ASSERT_TRUE(out->write_all("newer", 5).ok());
        }
        EXPECT_EQ(wintest::read_bytes(path), "newer");  // Wine lets this one through unasked

        // Only the attributes that are in the way go: archive stays where it was set.
        mark();
        EXPECT_TRUE(platform::clear_blocking_attributes(path));
        DWORD left = GetFileAttributesW(path.c_str());
        EXPECT_EQ(left & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
        if (attributes & FILE_ATTRIBUTE_ARCHIVE) {
            EXPECT_NE(left & FILE_ATTRIBUTE_ARCHIVE, 0u);
        }
        EXPECT_FALSE(platform::clear_blocking_attributes(path)) << "nothing left to take";
        ASSERT_TRUE(platform::remove_file(path).ok());
    }
}

TEST(Attributes, AFolderIsNeverTouched) {
    wintest::TempFolder dir;
    auto folder = dir / L"element";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    DWORD before = GetFileAttributesW(folder.c_str());
    EXPECT_FALSE(platform::clear_blocking_attributes(folder));
    auto removed = platform::remove_file(folder);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), platform::system_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), before);
    EXPECT_NE(before & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(platform::clear_blocking_attributes(dir / L"missing"));
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

namespace {

TEST(UnpairedSurrogates, ANameHoldingOneNeverThrowsAndNeverNamesAnotherFile) {
    wintest::TempFolder dir;
    const auto odd = dir / std::wstring{L'a', wchar_t(0xD800), L'b', L'.', L'd', L'a', L't'};
    ASSERT_TRUE(wintest::write_bytes(dir / L"a\uFFFDb.dat", "other"));  // what a lossy text would name
    // The hostile case: the standard library's own narrow form throws.
    EXPECT_THROW((void)odd.string(), std::exception);

    EXPECT_TRUE(platform::to_text(odd).ends_with("a\xEF\xBF\xBD" "b.dat"));
    auto exact = platform::to_exact_text(odd);
    ASSERT_FALSE(exact.ok());
    EXPECT_EQ(exact.error(), "path is not valid Unicode");
    auto read = platform::read_small_file(odd, 100);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "path is not valid Unicode");
    EXPECT_EQ(platform::to_exact_text(dir / L"a\uFFFDb.dat").value(), platform::to_text(dir / L"a\uFFFDb.dat"));

    // The operations that take the path itself act on exactly that file.
    if (!wintest::write_bytes(odd, "odd")) {
        ASSERT_TRUE(wintest::under_wine()) << GetLastError();
        GTEST_SKIP() << "Wine keeps names as UTF-8 on the Linux side, which cannot hold an unpaired surrogate";
    }
    EXPECT_TRUE(platform::path_exists(odd));
    ASSERT_TRUE(platform::write_whole_file(odd, "new").ok());
    EXPECT_EQ(wintest::read_bytes(odd), "new");
    ASSERT_TRUE(platform::remove_file(odd).ok());
    EXPECT_EQ(wintest::names_in(dir.path()), std::vector<std::wstring>{L"a\uFFFDb.dat"});
    EXPECT_EQ(wintest::read_bytes(dir / L"a\uFFFDb.dat"), "other");
}

}  // namespace
