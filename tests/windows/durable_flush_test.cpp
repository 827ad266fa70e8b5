// How an extraction makes its files durable on Windows, seen through the two calls it makes
// (platform::win::DeviceFlushCalls, replaced here by recording ones): each file written out of
// the cache before its rename, then one flush of the device while the marker of an unfinished
// install and the package still stand; or, where the system lacks the first call (as Wine 8
// does), each file flushed whole before its rename and nothing at the end. A launcher killed at
// that last flush leaves a game that does not read as installed, and a new run completes it.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "lib/archive/extraction.h"
#include "platform/file_handles.h"
#include "support/child_role.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the recording calls see: the storage folder of the run, and each call with the name of
// its file and whether the marker and the package stood at that moment.
std::mutex calls_mutex;
fs::path calls_store;
std::vector<std::string> calls_seen;
fs::path calls_held_mark;  // set in the killed child: the last flush waits there to be killed

std::string name_of(void* file) {
    wchar_t path[4096];
    DWORD n = GetFinalPathNameByHandleW(static_cast<HANDLE>(file), path, 4096, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 4096) return "?";
    return fs::path(std::wstring(path, n)).filename().string();
}

void record(const char* call, void* file) {
    std::string name = name_of(file);
    std::lock_guard lock(calls_mutex);
    bool marker = fs::exists(calls_store / "valdrune.zip.extracting");
    bool package = fs::exists(calls_store / "valdrune.zip");
    calls_seen.push_back(std::string(call) + " " + name + (marker ? " marker" : "") + (package ? " package" : ""));
}

long recorded_write_out(void* file) {
    record("write_out", file);
    return 0;  // STATUS_SUCCESS
}

bool recorded_flush(void* file) {
    record("flush", file);
    if (!calls_held_mark.empty() && name_of(file).find(".tmp") == std::string::npos) {
        std::ofstream(calls_held_mark) << "held";
        for (;;) std::this_thread::sleep_for(1h);
    }
    return FlushFileBuffers(static_cast<HANDLE>(file)) != 0;
}

const platform::win::DeviceFlushCalls batched{&recorded_write_out, &recorded_flush};
const platform::win::DeviceFlushCalls without_write_out{nullptr, &recorded_flush};

// The recording calls for one scope.
class RecordedCalls {
public:
    RecordedCalls(const platform::win::DeviceFlushCalls& calls, const fs::path& store) {
        std::lock_guard lock(calls_mutex);
        calls_store = store;
        calls_seen.clear();
        platform::win::set_device_flush_calls_for_tests(&calls);
    }
    ~RecordedCalls() { platform::win::set_device_flush_calls_for_tests(nullptr); }
    std::vector<std::string> seen() const {
        std::lock_guard lock(calls_mutex);
        return calls_seen;
    }
};

void write_package(const fs::path& store) {
    tltest::ZipWriter zip;
    zip.add({.name = "KrellValdrune.exe", .data = "exe"});
    zip.add({.name = "data/b.txt", .data = "b"});
    zip.add({.name = "data/c.txt", .data = "c"});
    fs::create_directories(store);
    zip.write_file(store / "valdrune.zip");
}

platform::Result<std::string> extract(const fs::path& store) {
    tltest::FakeApp app;
    testing::internal::CaptureStdout();
    auto r = tl::extract_package(app, store.string(), false, std::nullopt);
    (void)testing::internal::GetCapturedStdout();
    return r;
}

TEST(DurableFlush, EachFileIsWrittenOutBeforeItsRenameAndTheDeviceFlushedOnceBeforeTheMarkerGoes) {
    const std::string temp = R"(\.tessaly-[0-9a-f]{16}\.tmp)";
    const std::string marker_temp = "valdrune\\.zip\\.extracting" + temp;
    struct Row {
        const char* name;
        const platform::win::DeviceFlushCalls& calls;
        std::vector<std::string> expected;  // patterns, in order
    };
    const Row rows[] = {
        {"batched", batched,
         {"flush " + marker_temp + " package", "write_out KrellValdrune\\.exe" + temp + " marker package",
          "write_out b\\.txt" + temp + " marker package", "write_out c\\.txt" + temp + " marker package",
          // one file of the volume, under its own name, while the marker and the package stand
          "flush (KrellValdrune\\.exe|b\\.txt|c\\.txt) marker package"}},
        {"each file whole, without the call", without_write_out,
         {"flush " + marker_temp + " package", "flush KrellValdrune\\.exe" + temp + " marker package",
          "flush b\\.txt" + temp + " marker package", "flush c\\.txt" + temp + " marker package"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tltest::TempDir dir;
        const fs::path store = dir / "game";
        write_package(store);
        tl::EXTRACTION_CANCELLED.store(false);
        std::vector<std::string> seen;
        {
            RecordedCalls recorded(row.calls, store);
            auto r = extract(store);
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, "Extração concluída: 3 arquivos");
            seen = recorded.seen();
        }
        ASSERT_EQ(seen.size(), row.expected.size()) << testing::PrintToString(seen);
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(std::regex_match(seen[i], std::regex(row.expected[i]))) << seen[i] << " against " << row.expected[i];
        EXPECT_FALSE(fs::exists(store / "valdrune.zip.extracting"));
        EXPECT_FALSE(fs::exists(store / "valdrune.zip"));
        EXPECT_TRUE(tl::find_game_exe(store.string()));
    }
}

// The extraction of a launcher killed at the device flush: it leaves the mark and waits there.
void extraction_held_at_device_flush(const nlohmann::json& args) {
    const fs::path store = args["store"].get<std::string>();
    calls_held_mark = args["held"].get<std::string>();
    RecordedCalls recorded(batched, store);
    (void)extract(store);
}
const bool held_role = tltest::register_child_role("extraction held at the device flush", &extraction_held_at_device_flush);

TEST(DurableFlush, ALauncherKilledAtTheDeviceFlushKeepsTheMarkerAndThePackage) {
    tltest::TempDir dir;
    const fs::path store = dir / "game", held = dir / "held";
    write_package(store);
    const std::string package = tltest::read_file(store / "valdrune.zip");
    {
        auto child = tltest::start_in_child_role("extraction held at the device flush",
                                                 {{"store", store.string()}, {"held", held.string()}}, dir / "child.log");
        ASSERT_EQ(child->error(), "");
        const bool reached = child->wait_until([&] { return fs::exists(held); }, 60s);
        child->kill();
        ASSERT_TRUE(reached) << tltest::read_file(dir / "child.log");
    }
    // Every file is in place, but the game does not read as installed and the package stays.
    EXPECT_EQ(tltest::read_file(store / "KrellValdrune.exe"), "exe");
    EXPECT_TRUE(fs::exists(store / "valdrune.zip.extracting"));
    EXPECT_TRUE(tltest::read_file(store / "valdrune.zip") == package);
    EXPECT_FALSE(tl::find_game_exe(store.string()));
    EXPECT_EQ(tl::check_game_files(store.string())["zipExists"], true);

    tl::EXTRACTION_CANCELLED.store(false);
    auto again = extract(store);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(tl::find_game_exe(store.string()));
    EXPECT_FALSE(fs::exists(store / "valdrune.zip"));
}

}  // namespace
