/*
 * Starts a program with CreateProcessW and, when an output file is named, passes that file as
 * standard output and error through an explicit list of inherited handles. Only the process handle
 * is kept: the thread handle and our copy of the file are closed at once. running and kill close
 * that handle once the process is known to be gone and set it to null, so later calls do nothing.
 */
#include <windows.h>

#include <memory>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "support/killable_process.h"

namespace tltest {
namespace {

std::string last_error() { return platform::system_error_text(static_cast<int>(GetLastError())); }

}  // namespace

KillableProcess::KillableProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& output) {
    // platform::windows_command_line builds the line from the program's path and the arguments,
    // and the result is widened from UTF-8 for CreateProcessW.
    std::wstring command = platform::wide::from_utf8(platform::windows_command_line(platform::to_text(program), args));
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info.StartupInfo);
    DWORD flags = CREATE_NO_WINDOW;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::unique_ptr<std::byte[]> storage;
    if (output) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        file = CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            m_error = "CreateFileW " + platform::to_text(*output) + ": " + last_error();
            return;
        }
        // The output file is the only handle of ours that the child inherits.
        SIZE_T size = 0;
        // The first call, with no list, only reports the size a one-attribute list needs; the
        // second call builds the list in storage of that size.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage = std::make_unique<std::byte[]>(size);
        info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
        if (!InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) ||
            !UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &file, sizeof(file),
                                       nullptr, nullptr)) {
            m_error = "the inherited handle list: " + last_error();
            CloseHandle(file);
            return;
        }
        // cb set to the size of the extended struct, together with EXTENDED_STARTUPINFO_PRESENT,
        // is what makes CreateProcessW read lpAttributeList.
        info.StartupInfo.cb = sizeof(info);
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdOutput = file;
        info.StartupInfo.hStdError = file;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION child{};
    // Inheritance is turned on only when there is a file to pass, and the attribute list then
    // limits it to that one handle.
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, output ? TRUE : FALSE, flags, nullptr,
                       nullptr, &info.StartupInfo, &child)) {
        CloseHandle(child.hThread);
        m_process = child.hProcess;
    } else {
        m_error = "CreateProcessW " + platform::to_text(program) + ": " + last_error();
    }
    if (info.lpAttributeList != nullptr) DeleteProcThreadAttributeList(info.lpAttributeList);
    // The child holds its own inherited copy of the file, so closing ours here, whether or not the
    // start succeeded, leaves the child's output open.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool KillableProcess::running() {
    if (m_process == nullptr) return false;
    if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) return true;
    CloseHandle(m_process);
    m_process = nullptr;
    return false;
}

void KillableProcess::kill() {
    if (m_process == nullptr) return;
    // The image and the files stay in use until the process is gone, not only told to go.
    TerminateProcess(m_process, 1);
    WaitForSingleObject(m_process, INFINITE);
    CloseHandle(m_process);
    m_process = nullptr;
}

std::filesystem::path idle_program() { return TL_IDLE_PROGRAM; }

}  // namespace tltest
