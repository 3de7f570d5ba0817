#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/ReadUpTo.h"

namespace brassvane {

namespace {

// The system's error codes in the kinds callers decide by. LoadLibrary tells a missing file
// as a missing module.
SystemError OfWin32(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_MOD_NOT_FOUND:
            return {SystemError::NoSuchFile, code};
        case ERROR_PATH_NOT_FOUND:
            return {SystemError::NoSuchFolder, code};
        default:
            return {SystemError::Other, code};
    }
}

const std::uint8_t* LoadedModule(const char16_t* name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const std::uint8_t*>(
        GetModuleHandleW(reinterpret_cast<const wchar_t*>(name)));
}

void ShowWarning(const char* caption, const char* text) {
    MessageBoxA(nullptr, text, caption, MB_ICONWARNING);
}

void ExitProcessNormally(int status) {
    std::exit(status);
}

void BlockFor(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

void RunCommand(const char* command) {
    static_cast<void>(std::system(command));  // what the command did is not ours to judge
}

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

std::u16string ModulePath(const void* module) {
    // Grown until the whole path fits: a cut path would name another folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module)),
                                                buffer.data(), size);
        if (length == 0)
            return {};
        if (length < size)
            return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
        if (size >= 32768)
            return {};
        buffer.resize(size * 2);
    }
}

std::u16string SystemDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0)
        return {};
    if (length < MAX_PATH)
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
    // Longer than the usual limit: the caller decides whether it may be used.
    std::vector<wchar_t> longer(length);
    const UINT written = GetSystemDirectoryW(longer.data(), length);
    if (written == 0 || written >= length)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(longer.data()), written);
}

void* LoadLibraryByPath(const char16_t* path, SystemError& error) {
    HMODULE module = LoadLibraryW(Wide(path));
    error = OfWin32(module == nullptr ? GetLastError() : ERROR_SUCCESS);
    return module;
}

void* ExportOf(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool ClaimVendor() {
    // Local to the session and named after this process, so that every copy of the
    // library in the process finds the same object and no other process does.
    const std::wstring name = L"Local\\BrassVane.Vendor." + std::to_wstring(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        return true;  // nothing to share with: this copy is the only judge
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true;  // the handle stays open for the life of the process
}

void* CreateLogFile(const char16_t* path) {
    HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool WriteLogFile(void* file, const char* bytes, std::size_t size) {
    DWORD written = 0;
    return size <= MAXDWORD &&
           WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void CloseLogFile(void* file) {
    CloseHandle(file);
}

bool ReadWholeFile(const char16_t* path, std::size_t limit, FileBytes& bytes, FileRead& read) {
    read = {};
    bytes.clear();
    DWORD error = ERROR_SUCCESS;
    // Shared for writing too, as the C runtime opens files for reading: a player's editor
    // that holds the file open does not lock us out. A folder opens too (backup semantics),
    // so that it is told apart from a file the system will not let us read.
    HANDLE file = CreateFileW(
        Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        // What is no file: a socket in the file's place, which Wine cannot open as a device
        // (ERROR_NO_SUCH_DEVICE, which MinGW's headers lack) and Windows not through its
        // reparse point (ERROR_CANT_ACCESS_FILE); the console (CON) in a process that has
        // none, an invalid handle to the system.
        constexpr DWORD kNoSuchDevice = 433;
        if (error == kNoSuchDevice || error == ERROR_CANT_ACCESS_FILE ||
            error == ERROR_INVALID_HANDLE)
            read.kind = FileRead::NotAFile;
        read.error = OfWin32(error);
        return false;
    }
    // Its length and whether it is a folder, in the one trip GetFileSizeEx takes.
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        error = GetLastError();
        // A console (CON) has no such information: it is a device.
        if (GetFileType(file) != FILE_TYPE_DISK)
            read.kind = FileRead::NotAFile;
    } else if (standard.Directory) {
        read.kind = FileRead::Folder;
        error = ERROR_ACCESS_DENIED;  // what opening it without backup semantics says
    } else if (standard.EndOfFile.QuadPart == 0 && GetFileType(file) != FILE_TYPE_DISK) {
        // A pipe or a device has no length, and a read of one may wait for ever; only what
        // looks empty is asked what it is, a trip more to the system.
        read.kind = FileRead::NotAFile;
        error = ERROR_INVALID_FUNCTION;
    }
    if (error != ERROR_SUCCESS) {
        CloseHandle(file);
        read.error = OfWin32(error);
        return false;
    }
    read.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    ReadUpTo(bytes, limit, read.size, [&](char* into, std::size_t room) {
        DWORD got = 0;
        if (!ReadFile(file, into, static_cast<DWORD>(std::min<std::size_t>(room, MAXDWORD)), &got,
                      nullptr))
            error = GetLastError();
        return static_cast<std::size_t>(got);
    });
    CloseHandle(file);
    read.error = OfWin32(error);
    if (read.error)
        bytes.clear();
    return !read.error;
}

// Writes the bytes to the path ".tmp" added, then moves that to the path, over a file that
// stands there only with `replace`.
SystemError WriteWholeFile(const char16_t* path, std::string_view bytes, bool replace) {
    const std::wstring target(Wide(path));
    const std::wstring temporary = target + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return OfWin32(GetLastError());
    DWORD written = 0;
    const bool whole =
        bytes.size() <= MAXDWORD &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    DWORD error = whole ? 0 : GetLastError();
    if (!CloseHandle(file) && error == 0)
        error = GetLastError();
    if (whole && error == 0 &&
        !MoveFileExW(temporary.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        error = GetLastError();
    if (!whole && error == 0)
        error = ERROR_HANDLE_DISK_FULL;  // a short write that set no error
    if (error != 0)
        DeleteFileW(temporary.c_str());
    return OfWin32(error);
}

SystemError ReplaceWholeFile(const char16_t* path, std::string_view bytes) {
    return WriteWholeFile(path, bytes, true);
}

SystemError CreateWholeFile(const char16_t* path, std::string_view bytes) {
    return WriteWholeFile(path, bytes, false);
}

// The performance counter: the tick count moves in steps of many milliseconds.
std::uint64_t SteadyMicroseconds() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return static_cast<std::uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
}

std::string LocalDateTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

std::u16string WorkingDirectory() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

std::string ErrorText(std::uint32_t code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length > 0 && message != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length),
                                              nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            text.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (message != nullptr)
        LocalFree(message);
    // One line: the system's text ends in a line break and may hold more.
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A thread of the system's own. The standard library's thread (winpthreads underneath) took
// two to seven times as long to start under Wine, and the game waits for this start while
// its loader is locked.
//
// Closing the thread's handle waits on the system too (under Wine it queued behind the new
// thread's own start, 0.05 to 0.7 ms in the attach), so whichever of the two threads comes
// second to the hand-over closes it. Started from the attach, that is the new thread: it
// runs nothing of ours before the loader is unlocked.
class SystemThreadStart {
  public:
    explicit SystemThreadStart(std::function<void()> body) : body_(std::move(body)) {}

    static DWORD WINAPI Run(LPVOID parameter) {
        auto* start = static_cast<SystemThreadStart*>(parameter);
        std::function<void()> body = std::move(start->body_);
        HandOver(start, kRunning);
        body();
        return 0;
    }

    // The creator's side, with the new thread's handle.
    static void Started(SystemThreadStart* start, HANDLE thread) { HandOver(start, thread); }

  private:
    // Stands in the slot for the new thread: never a handle that CreateThread returns.
    static inline const HANDLE kRunning = INVALID_HANDLE_VALUE;

    // The first to come leaves its mark and touches the start no more; the second closes
    // the handle and frees the start.
    static void HandOver(SystemThreadStart* start, HANDLE mine) {
        const HANDLE theirs = start->handle_.exchange(mine, std::memory_order_acq_rel);
        if (theirs == nullptr)
            return;
        CloseHandle(theirs == kRunning ? mine : theirs);
        delete start;
    }

    std::function<void()> body_;
    std::atomic<HANDLE> handle_{nullptr};
};

bool StartSystemThread(std::function<void()> body) {
    auto* start = new (std::nothrow) SystemThreadStart(std::move(body));
    if (start == nullptr)
        return false;
    HANDLE thread = CreateThread(nullptr, 0, SystemThreadStart::Run, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    SystemThreadStart::Started(start, thread);
    return true;
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    if (text.size() >= INT_MAX)
        return {};
    // The terminating zero is converted too, so the result always ends in a zero unit.
    const std::string terminated(text);
    const int count = static_cast<int>(terminated.size()) + 1;
    const int units = MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), count, nullptr, 0);
    if (units <= 0)
        return {};
    std::vector<wchar_t> converted(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), count, converted.data(), units) <= 0)
        return {};
    std::u16string result;
    for (const wchar_t unit : converted) {
        if (unit == 0)
            break;
        result.push_back(static_cast<char16_t>(unit));
    }
    return result;
}

std::string TextOfPath(std::u16string_view path) {
    if (path.empty() || path.size() >= INT_MAX)
        return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(path.data());
    const int units = static_cast<int>(path.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, units, text.data(), bytes, nullptr, nullptr);
    return text;
}

Platform& CurrentPlatform() {
    static Platform platform{
        .loadedModule = LoadedModule,
        .showWarning = ShowWarning,
        .exitProcess = ExitProcessNormally,
        .sleepMilliseconds = BlockFor,
        .runCommand = RunCommand,
        .modulePath = ModulePath,
        .systemDirectory = SystemDirectory,
        .loadLibrary = LoadLibraryByPath,
        .exportOf = ExportOf,
        .startThread = StartSystemThread,
        .claimVendor = ClaimVendor,
        .createFile = CreateLogFile,
        .writeFile = WriteLogFile,
        .closeFile = CloseLogFile,
        .readFile = ReadWholeFile,
        .replaceFile = ReplaceWholeFile,
        .createNewFile = CreateWholeFile,
        .steadyMicroseconds = SteadyMicroseconds,
        .localDateTime = LocalDateTime,
        .workingDirectory = WorkingDirectory,
        .errorText = ErrorText,
    };
    return platform;
}

}  // namespace brassvane
