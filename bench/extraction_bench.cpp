// Extracts <folder>/valdrune.zip into <folder> through extract_package, as the page's install
// does (records on), and prints the answer. Timing and memory are measured by the driver
// (extraction_bench.py) from outside, the same way for every extractor it compares.

#include <atomic>
#include <cstdio>
#include <functional>

#include "lib/archive/extraction.h"

namespace {

class CountingApp : public shell::AppHandle {
public:
    platform::Result<void> emit(std::string_view, std::string) override {
        ++m_events;
        return {};
    }
    void spawn(shell::TaskLane, std::function<void()> task) override { task(); }
    void request_exit(int) override {}
    long events() const { return m_events.load(); }

private:
    std::atomic<long> m_events{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER (holding valdrune.zip)\n", argv[0]);
        return 2;
    }
    CountingApp app;
    auto r = tl::extract_package(app, argv[1], std::nullopt, std::nullopt);
    if (!r) {
        std::fprintf(stderr, "extraction failed: %s\n", r.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "%s (%ld records)\n", r->c_str(), app.events());
    return 0;
}
