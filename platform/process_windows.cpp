#include "platform/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/command_line.h"
#include "platform/console_stream.h"
#include "platform/output_filter.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Owns one handle of the system and closes it when destroyed.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : m_h(h) {}
    Handle(Handle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(m_h, other.m_h);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(m_h);
    }

    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h = nullptr;
};

struct Child {
    Handle process;
    Handle thread;
};

platform::Result<Handle> open_null_device() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return platform::err(wide::last_error_text());
    return Handle(h);
}

// An inheritable copy of one of our standard handles for the child, or none when we have
// none (a program of the GUI subsystem, started without them).
Handle inheritable_copy(DWORD which) {
    HANDLE ours = GetStdHandle(which);
    if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return {};
    return Handle(copy);
}

// The attribute list that names the only handles a child inherits, so it never receives the
// other inheritable handles that this process may hold at that moment.
class InheritList {
public:
    platform::Result<void> init(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return platform::err(wide::last_error_text());
        m_list = list;
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                       nullptr, nullptr))
            return platform::err(wide::last_error_text());
        return {};
    }
    ~InheritList() {
        if (m_list != nullptr) DeleteProcThreadAttributeList(m_list);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::unique_ptr<std::byte[]> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

platform::Result<Child> start(const std::string& program, const std::vector<std::string>& args,
                              const SpawnOptions& options) {
    std::string line = windows_command_line(program, args);
    // The system would read a NUL as the end of the command line and drop what follows.
    if (line.find('\0') != std::string::npos) return platform::err(system_error_text(ERROR_BAD_ARGUMENTS));
    std::wstring command = wide::from_utf8(line);  // CreateProcessW may write into it

    // The child inherits our standard handles, or the null device for its output, and no other
    // handle of ours.
    Handle in = inheritable_copy(STD_INPUT_HANDLE);
    Handle out;
    Handle err;
    if (options.null_output) {
        auto nul = open_null_device();
        if (!nul) return platform::err(nul.error());
        out = std::move(*nul);
    } else {
        out = inheritable_copy(STD_OUTPUT_HANDLE);
        err = inheritable_copy(STD_ERROR_HANDLE);
    }
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info.StartupInfo);
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = in.get();
    info.StartupInfo.hStdOutput = out.get();
    info.StartupInfo.hStdError = options.null_output ? out.get() : err.get();
    HANDLE handles[3];
    std::size_t count = 0;
    for (const Handle* h : {&in, &out, &err})
        if (h->valid()) handles[count++] = h->get();

    DWORD flags = options.no_window ? CREATE_NO_WINDOW : 0;
    InheritList inherited;
    if (count > 0) {
        if (auto listed = inherited.init(handles, count); !listed) return platform::err(listed.error());
        info.StartupInfo.cb = sizeof(info);
        info.lpAttributeList = inherited.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    BOOL inherit = count > 0 ? TRUE : FALSE;

    // A full path is the program itself; only a bare name is searched for (the launcher's
    // folder, the working folder, the system folders, PATH) and gets ".exe" added.
    std::wstring application = wide::from_utf8(program);
    bool full_path = std::filesystem::path(application).is_absolute();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(full_path ? application.c_str() : nullptr, command.data(), nullptr, nullptr, inherit, flags,
                        nullptr, nullptr, &info.StartupInfo, &pi))
        return platform::err(wide::last_error_text());
    return Child{Handle(pi.hProcess), Handle(pi.hThread)};
}

// The identity of a file (volume and index), which two spellings of one path share.
std::optional<std::pair<DWORD, std::uint64_t>> file_identity(const std::wstring& path) {
    Handle h(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Whether the process runs the file `wanted`; true when its image cannot be looked at.
bool runs_file(DWORD pid, const std::pair<DWORD, std::uint64_t>& wanted) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;  // that one is gone
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) return true;
    image.resize(size);
    return file_identity(image) == wanted;
}

}  // namespace

platform::Result<std::string> system_program(SystemProgram which) {
    if (auto stand_ins = system_program_folder_for_tests(); !stand_ins.empty())
        return join(to_text(stand_ins), which == SystemProgram::powershell ? "powershell.exe" : "taskkill.exe");
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return platform::err(wide::last_error_text());
    const char* name = which == SystemProgram::powershell ? "WindowsPowerShell\\v1.0\\powershell.exe" : "taskkill.exe";
    return join(wide::to_utf8(std::wstring_view(folder, n)), name);
}

bool program_running(const std::filesystem::path& exe) {
    auto name = wide::api_path(exe);
    if (!name) return false;
    auto wanted = file_identity(*name);
    if (!wanted) return false;  // no such file, so nothing runs it
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return true;  // cannot tell: the update must not go on
    std::wstring file_name = exe.filename().native();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (CompareStringOrdinal(entry.szExeFile, -1, file_name.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        if (runs_file(entry.th32ProcessID, *wanted)) return true;
    }
    return false;
}

platform::Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args,
                                      const SpawnOptions& options) {
    // The child's handles close on return; nothing of it is kept.
    auto child = start(program, args, options);
    if (!child) return platform::err(child.error());
    return {};
}

platform::Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                   const SpawnOptions& options) {
    auto child = start(program, args, options);
    if (!child) return platform::err(child.error());
    if (WaitForSingleObject(child->process.get(), INFINITE) == WAIT_FAILED) return platform::err(wide::last_error_text());
    DWORD code = 0;
    if (!GetExitCodeProcess(child->process.get(), &code)) return platform::err(wide::last_error_text());
    return static_cast<int>(code);
}

platform::Result<std::filesystem::path> current_exe() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return platform::err(wide::last_error_text());
        // A name that fills the buffer may have been cut.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return platform::err(system_error_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// How long the C runtime's buffers get at the end: enough for a pipe that is read.
constexpr unsigned long last_flush_ms = 500;

}  // namespace

void exit_now(int code) {
    flush_output_filter();
    flush_c_streams(last_flush_ms);
    // Unlike ExitProcess, no library of the process runs its detach code first.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

void fatal(const std::string& message) {
    flush_c_streams(last_flush_ms);
    write_line_to(STD_ERROR_HANDLE, message);
    flush_output_filter();
    // Not abort: the C runtime's abort ends the process through ExitProcess, which first ends
    // the other threads and then runs the libraries' detach code, which can wait for a lock
    // that one of them held, for ever. 3 is abort's exit code.
    TerminateProcess(GetCurrentProcess(), 3);
    std::_Exit(3);
}

std::string system_error_text(int code) {
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = n != 0 ? std::wstring(message, n) : L"Unknown error";
    if (message != nullptr) LocalFree(message);
    // The system's messages end with a line break.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return wide::to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

namespace {

// The system's code for each errno value that the C runtime and std::filesystem give for file
// operations; ENOENT cannot tell a missing file from a missing folder, and both read as a path
// that is not found.
DWORD windows_code_of_errno(int e) {
    switch (e) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
    case ENOTDIR: return ERROR_DIRECTORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EIO: return ERROR_GEN_FAILURE;
    default: return ERROR_SUCCESS;
    }
}

}  // namespace

std::string error_code_text(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return system_error_text(ec.value());
    if (ec.category() == std::generic_category()) {
        if (DWORD code = windows_code_of_errno(ec.value()); code != ERROR_SUCCESS)
            return system_error_text(static_cast<int>(code));
    }
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace platform
