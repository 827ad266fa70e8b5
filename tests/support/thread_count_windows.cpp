/*
 * Counts this process's threads by walking a system-wide Toolhelp thread snapshot and keeping the
 * entries it owns.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process.h"
#include "support/thread_count.h"

namespace tltest {

std::size_t thread_count() {
    // The snapshot lists the threads of every process.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    // A failed snapshot ends the test program with the system's error text.
    if (snapshot == INVALID_HANDLE_VALUE) platform::fatal("no thread snapshot: " + platform::system_error_text(GetLastError()));
    DWORD self = GetCurrentProcessId();
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First requires dwSize to hold the structure's size.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count;
}

}  // namespace tltest
