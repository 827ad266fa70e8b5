// The child of the output filter test: installs the filter for the secret in TL_FILTER_SECRET,
// then writes it through every way out (printf, WriteFile on both streams, split across two
// writes, from a process it starts afterwards) around plain text, and ends with exit_now.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/output_filter.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

void write_to(DWORD which, const std::string& text) {
    DWORD done = 0;
    WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    char value[512];
    DWORD n = GetEnvironmentVariableA("TL_FILTER_SECRET", value, sizeof value);
    std::string secret(value, n < sizeof value ? n : 0);
    if (argc > 1 && std::string(argv[1]) == "grandchild") {
        write_to(STD_OUTPUT_HANDLE, "grandchild " + secret + " end\n");
        return 0;
    }
    if (!platform::hide_in_output(secret)) return 2;
    std::printf("printf %s done\n", secret.c_str());
    std::fflush(stdout);
    write_to(STD_OUTPUT_HANDLE, "split " + secret.substr(0, 10));
    write_to(STD_OUTPUT_HANDLE, secret.substr(10) + " joined\n");
    write_to(STD_ERROR_HANDLE, "stderr " + secret + secret + "\n");
    auto self = platform::current_exe();
    if (!self || !platform::run_and_wait(platform::to_text(*self), {"grandchild"})) return 3;
    write_to(STD_OUTPUT_HANDLE, "almost " + secret.substr(0, 5) + "\n");
    write_to(STD_OUTPUT_HANDLE, "last line\n");
    platform::exit_now(0);
}
