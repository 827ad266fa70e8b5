// Downloads one URL with download_file and prints what it took. The event sink only counts
// records, so the figures are the downloader's own.
//
//     download_bench URL DEST

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/download/downloader.h"

namespace {

class CountingApp : public shell::AppHandle {
public:
    platform::Result<void> emit(std::string_view, std::string) override {
        ++records;
        return {};
    }
    void spawn(shell::TaskLane, std::function<void()> task) override { task(); }
    void request_exit(int) override {}
    std::atomic<long> records{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL DEST\n", argv[0]);
        return 2;
    }
    CountingApp app;
    auto start = std::chrono::steady_clock::now();
    auto r = tl::download_file(app, argv[1], argv[2], "valdrune", 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) {
        std::fprintf(stderr, "download failed: %s\n", r.error().c_str());
        return 1;
    }
    std::error_code ec;
    auto bytes = std::filesystem::file_size(argv[2], ec);
    std::printf("bytes %llu seconds %.3f records %ld\n", static_cast<unsigned long long>(bytes), seconds,
                app.records.load());
    return 0;
}
