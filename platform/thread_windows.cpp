#include "platform/thread.h"

#include <windows.h>

#include "platform/process.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

struct Job {
    std::string name;
    std::function<void()> work;
};

// SetThreadDescription exists from Windows 10 1607 on; looked up so that the program still
// starts where it is missing, where the thread then simply has no name.
void name_this_thread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) set(GetCurrentThread(), wide::from_utf8(name).c_str());
}

DWORD WINAPI trampoline(void* arg) {
    auto* job = static_cast<Job*>(arg);
    name_this_thread(job->name);
    job->work();
    return 0;
}

}  // namespace

platform::Result<void> run_on_thread(const std::string& name, std::size_t stack_bytes, std::function<void()> work) {
    Job job{name, std::move(work)};
    // The size is the stack's reservation; pages are committed only when used.
    HANDLE thread = CreateThread(nullptr, stack_bytes, trampoline, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return platform::err("unable to create thread with 8MiB stack: " + wide::last_error_text());
    DWORD waited = WaitForSingleObject(thread, INFINITE);
    std::string error = waited == WAIT_FAILED ? wide::last_error_text() : "";
    CloseHandle(thread);
    if (waited == WAIT_FAILED) return platform::err("failed to join the context thread: " + error);
    return {};
}

}  // namespace platform
