// Environment, threads, console lines and error texts on Windows.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/process/state_paths.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "win_test_support.h"

namespace {

using wintest::utf16;

// Values pass from UTF-16 to UTF-8 unchanged, and an empty value stays distinct from a removed
// one. A value holding a surrogate without its partner cannot be converted, so env_text reports it
// as unset.
TEST(Environment, ValuesAreUtf8AndUnsetOrInvalidReadsAsUnset) {
    const std::string value = "C:\\Users\\Jo\xC3\xA3o\\AppData\\Roaming \xF0\x9F\x98\x80";
    {
        wintest::ScopedVariable v(L"TL_TEST_VALUE", utf16(value));
        EXPECT_EQ(platform::env_text("TL_TEST_VALUE"), value);
    }
    {
        // Longer than a first guess of the buffer.
        std::string long_value(5000, 'x');
        // 5000 ASCII bytes plus one two-byte sequence make 5001 UTF-16 units but 5002 UTF-8 bytes,
        // so a result sized by the wide length would lose its last byte.
        long_value += "\xC3\xA7";
        wintest::ScopedVariable v(L"TL_TEST_VALUE", utf16(long_value));
        EXPECT_EQ(platform::env_text("TL_TEST_VALUE"), long_value);
    }
    {
        // An empty value is still set, so it reads as an empty text and not as unset.
        wintest::ScopedVariable v(L"TL_TEST_VALUE", L"");
        EXPECT_EQ(platform::env_text("TL_TEST_VALUE"), "");
    }
    {
        wintest::ScopedVariable v(L"TL_TEST_VALUE", std::nullopt);
        EXPECT_EQ(platform::env_text("TL_TEST_VALUE"), std::nullopt);
    }
    // A high surrogate followed by a plain letter, a low surrogate alone, and a high surrogate at
    // the end of the value.
    for (std::wstring invalid : {std::wstring{L'a', wchar_t(0xD800), L'b'}, std::wstring{wchar_t(0xDC00)},
                                 std::wstring{L'x', wchar_t(0xD83D)}}) {
        wintest::ScopedVariable v(L"TL_TEST_VALUE", invalid);
        EXPECT_EQ(platform::env_text("TL_TEST_VALUE"), std::nullopt);
    }
}

// state_file_path joins APPDATA, the folder tessalylauncher and the file name. When APPDATA is
// removed, unconvertible or empty, it falls back to the relative folder alone, and HOME and
// XDG_DATA_HOME do not take its place.
TEST(Environment, AppDataNamesTheStateFolderBase) {
    auto appdata = platform::env_text("APPDATA");
    ASSERT_TRUE(appdata.has_value()) << "Wine sets APPDATA to the user's roaming folder";
    auto info = platform::file_info(*appdata);
    ASSERT_TRUE(info.ok()) << *appdata << ": " << info.error();
    EXPECT_TRUE(info->is_dir);
    EXPECT_EQ(tl::state_file_path("download_state.json").native(),
              utf16(*appdata) + L"\\tessalylauncher\\download_state.json");

    // These variables share one scope, so they are undone in reverse order and APPDATA ends with
    // the value it had before the test.
    wintest::ScopedVariable other(L"APPDATA", utf16("D:\\perfil \xC3\xA7"));
    EXPECT_EQ(tl::state_file_path("valdrune_update_state.json").native(),
              utf16("D:\\perfil \xC3\xA7\\tessalylauncher\\valdrune_update_state.json"));
    wintest::ScopedVariable unset(L"APPDATA", std::nullopt);
    EXPECT_EQ(tl::state_file_path("download_state.json").native(), L"tessalylauncher\\download_state.json");
    wintest::ScopedVariable invalid(L"APPDATA", std::wstring{L'C', L':', wchar_t(0xD800)});
    EXPECT_EQ(tl::state_file_path("download_state.json").native(), L"tessalylauncher\\download_state.json");
    // The XDG rules of Linux have no say here.
    wintest::ScopedVariable xdg(L"XDG_DATA_HOME", L"C:\\xdg");
    wintest::ScopedVariable home(L"HOME", L"C:\\home");
    wintest::ScopedVariable empty(L"APPDATA", L"");
    EXPECT_EQ(tl::state_file_path("download_state.json").native(), L"tessalylauncher\\download_state.json");
}

// Uses about 6 MiB of stack, more than the 1 MiB of a main thread, so it needs the full stack.
std::size_t deep(std::size_t depth) {
    // deep(1500) takes 1501 frames of at least 4096 bytes, over 6,000,000 bytes; volatile keeps
    // the compiler from dropping the array.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) return frame[0];
    // frame[0] is read again after the call returns, so each frame must stay live across the
    // recursive call.
    return deep(depth - 1) + frame[0];
}

// GetThreadDescription is looked up at run time, so the tests still load where kernel32 lacks it;
// the marker texts then make the name check fail with a readable value.
std::wstring thread_description() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return L"(GetThreadDescription missing)";
    PWSTR text = nullptr;
    if (FAILED(get(GetCurrentThread(), &text))) return L"(failed)";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

// The work must run on another thread whose reserved stack, high minus low from
// GetCurrentThreadStackLimits, is at least 8 << 20 = 8388608 bytes, and whose description is the
// UTF-8 name converted to UTF-16. sum moving off 1 shows the deep recursion finished.
TEST(Thread, RunsTheWorkOnANamedThreadWithAnEightMebibyteStack) {
    constexpr std::size_t eight_mib = 8u << 20;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    DWORD caller = GetCurrentThreadId();
    DWORD worker = caller;
    std::wstring name;
    std::size_t sum = 1;
    auto ran = platform::run_on_thread("contexto \xC3\xA7", eight_mib, [&] {
        worker = GetCurrentThreadId();
        GetCurrentThreadStackLimits(&low, &high);
        name = thread_description();
        sum = deep(1500);
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_NE(worker, caller);
    EXPECT_GE(high - low, eight_mib);
    EXPECT_EQ(name, utf16("contexto \xC3\xA7"));
    EXPECT_NE(sum, 1u);
}

TEST(Thread, AStackThatCannotBeReservedFailsWithTheSystemsText) {
    // More than the whole address space of a process.
    bool ran = false;
    // 2^62 bytes cannot be reserved, so the thread is not created and the work does not run.
    auto result = platform::run_on_thread("huge", std::size_t{1} << 62, [&] { ran = true; });
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("unable to create thread with 8MiB stack: ")) << result.error();
    // The message ends the way system_error_text's texts do, with the ")" after the os error code.
    EXPECT_TRUE(result.error().ends_with(")")) << result.error();
    EXPECT_FALSE(ran);
}

// Each text is the system's message with trailing line breaks and spaces removed, followed by "
// (os error N)"; the loop cuts off that suffix and checks what remains.
TEST(ErrorTexts, AreTheSystemsMessageWithTheCode) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        std::string text = platform::system_error_text(code);
        std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(text.ends_with(suffix)) << text;
        std::string message = text.substr(0, text.size() - suffix.size());
        EXPECT_FALSE(message.empty()) << code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(message.back(), ' ') << text;
    }
    // A code without a message still names itself.
    EXPECT_EQ(platform::system_error_text(0x3FFFFFFF), "Unknown error (os error 1073741823)");
    // What a failed operation hands on.
    wintest::TempFolder dir;
    // With the folder present, the missing file gives ERROR_FILE_NOT_FOUND; with the folder itself
    // missing, it gives ERROR_PATH_NOT_FOUND. In both cases the error is that code's text
    // unchanged.
    auto file = platform::InputFile::open(platform::to_text(dir / L"missing.zip"));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), platform::system_error_text(ERROR_FILE_NOT_FOUND));
    auto folder = platform::InputFile::open(platform::to_text(dir / L"missing" / L"x.zip"));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), platform::system_error_text(ERROR_PATH_NOT_FOUND));
}

// error_code_text maps generic_category errno values to the system code of the same meaning and
// passes system_category values through, so both read like system_error_text.
TEST(ErrorTexts, StandardLibraryCodesReadAsTheSystemsCodeOfTheSameMeaning) {
    // What std::filesystem gives here for a rename into a missing folder: under mingw-w64 an
    // errno value (EIO: its rename keeps only "access denied" of the system's codes), which read
    // as a system code claims that access was denied.
    wintest::TempFolder dir;
    ASSERT_TRUE(wintest::write_bytes(dir / L"valdrune.zip.partial", "x"));
    std::error_code ec;
    std::filesystem::rename(dir / L"valdrune.zip.partial", dir / L"missing" / L"valdrune.zip", ec);
    ASSERT_TRUE(ec);
    EXPECT_EQ(ec.category(), std::generic_category());
    EXPECT_NE(platform::error_code_text(ec), platform::system_error_text(ERROR_ACCESS_DENIED));
    // Once mapped, the EIO of the failed rename reads as ERROR_GEN_FAILURE rather than as access
    // denied.
    EXPECT_EQ(platform::error_code_text(ec), platform::system_error_text(ERROR_GEN_FAILURE));
    // The platform's own rename keeps the system's code, so the text names the missing folder.
    auto renamed = platform::rename_replacing(dir / L"valdrune.zip.partial", dir / L"missing" / L"valdrune.zip");
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), platform::system_error_text(ERROR_PATH_NOT_FOUND));

    struct Case {
        std::error_code ec;
        int code;
    };
    // ENOENT maps to ERROR_PATH_NOT_FOUND rather than ERROR_FILE_NOT_FOUND; the two
    // system_category cases show that codes of that category pass through unchanged.
    for (const auto& c : {Case{{ENOENT, std::generic_category()}, ERROR_PATH_NOT_FOUND},
                          Case{{EACCES, std::generic_category()}, ERROR_ACCESS_DENIED},
                          Case{{EEXIST, std::generic_category()}, ERROR_ALREADY_EXISTS},
                          Case{{ENOSPC, std::generic_category()}, ERROR_DISK_FULL},
                          Case{{ERROR_SHARING_VIOLATION, std::system_category()}, ERROR_SHARING_VIOLATION},
                          Case{{ERROR_ACCESS_DENIED, std::system_category()}, ERROR_ACCESS_DENIED}})
        EXPECT_EQ(platform::error_code_text(c.ec), platform::system_error_text(c.code)) << c.ec.value();
    // An errno value with no system code of its meaning keeps its own text.
    std::error_code odd(EDOM, std::generic_category());
    // With no mapping, the text is the standard library's message with the errno number in the
    // same suffix.
    EXPECT_EQ(platform::error_code_text(odd), odd.message() + " (os error " + std::to_string(EDOM) + ")");
}

// Points standard output at a file for the life of the object.
class CapturedStdout {
public:
    // The old handle is saved before SetStdHandle replaces it, so release can put it back;
    // CREATE_ALWAYS empties any file left from before.
    explicit CapturedStdout(const std::filesystem::path& p) : m_path(p), m_saved(GetStdHandle(STD_OUTPUT_HANDLE)) {
        m_file = CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, m_file);
    }
    ~CapturedStdout() { release(); }
    // Releasing first closes the file and restores standard output before the read; the
    // destructor's later release then does nothing.
    std::optional<std::string> text() {
        release();
        return wintest::read_bytes(m_path);
    }

private:
    // Setting m_file to INVALID_HANDLE_VALUE marks the release as done, so a second call returns
    // at once.
    void release() {
        if (m_file == INVALID_HANDLE_VALUE) return;
        SetStdHandle(STD_OUTPUT_HANDLE, m_saved);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    std::filesystem::path m_path;
    HANDLE m_saved;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// The first line mixes a four-byte and a two-byte UTF-8 sequence and must arrive as the same
// bytes. Then four threads write 100 lines each, and every line after the first must be whole.
TEST(Console, LinesReachAFileAsUtf8AndNeverInterleave) {
    wintest::TempFolder dir;
    CapturedStdout captured(dir / L"out.txt");
    const std::string line = "\xF0\x9F\x9A\x80 Iniciando extra\xC3\xA7\xC3\xA3o OTIMIZADA: C:\\KrellVD\\valdrune.zip";
    platform::console_line(line);
    constexpr int threads = 4;
    constexpr int per_thread = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i) platform::console_line("thread " + std::to_string(t) + std::string(200, 'x'));
        });
    for (auto& w : writers) w.join();
    auto text = captured.text();
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(text->starts_with(line + "\n"));
    std::size_t lines = 0;
    // Parsing starts after the first line and its newline; each further line must end in a newline
    // and be one of the threads' lines.
    for (std::size_t at = line.size() + 1; at < text->size(); ++lines) {
        auto end = text->find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string got = text->substr(at, end - at);
        // 208 = 7 bytes of "thread " + one digit for t below 4 + 200 x's; a line cut into by
        // another thread's write fails this check.
        EXPECT_TRUE(got.size() == 208 && got.starts_with("thread ") && got.ends_with(std::string(200, 'x'))) << got;
        at = end + 1;
    }
    // 4 threads × 100 lines = 400, so no line may be lost or merged with another.
    EXPECT_EQ(lines, std::size_t{threads * per_thread});
}

}  // namespace
