// The few operating-system services the core needs, behind one seam: the shipped
// library fills it with Win32 calls, tests swap single entries for fakes (a module
// image laid out in memory, a recorded message box, a virtual clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brassvane {

// Hands out elements left as they are when a container grows, not cleared: a buffer a read
// is about to fill. Clearing a game's program of tens of megabytes first cost a third as
// much again as reading it.
template <typename T>
struct LeftAsTheyAre : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = LeftAsTheyAre<U>;
    };
    LeftAsTheyAre() = default;
    template <typename U>
    LeftAsTheyAre(const LeftAsTheyAre<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

// A file's bytes as readFile reads them.
using FileBytes = std::vector<char, LeftAsTheyAre<char>>;

inline std::string_view View(const FileBytes& bytes) {
    return {bytes.data(), bytes.size()};
}

// A failure the system reported: its kind, which callers decide by, and the system's own
// code, which the log shows with the system's words for it. Each platform sorts its own
// codes into the kinds.
struct SystemError {
    enum Kind : std::uint8_t {
        None,
        NoSuchFile,    // nothing at the path; for a library, no such module
        NoSuchFolder,  // a folder on the path is not there, or is no folder
        Other,
    } kind = None;
    std::uint32_t code = 0;

    explicit operator bool() const { return kind != None; }
    // Nothing there to open: the file, or a folder on its way.
    bool NotFound() const { return kind == NoSuchFile || kind == NoSuchFolder; }
};

// What readFile met at a path, beside the bytes it read.
struct FileRead {
    enum Kind {
        File,
        Folder,
        NotAFile,  // a pipe, a device, a socket: nothing a read of which ends by itself
    } kind = File;
    SystemError error;       // whenever readFile returns false
    std::uint64_t size = 0;  // the file's length when it was opened
};

struct Platform {
    // Base address of an already loaded module, or null (GetModuleHandleW).
    const std::uint8_t* (*loadedModule)(const char16_t* name);
    // A message box with no owner, a warning icon and an OK button (MessageBoxA).
    void (*showWarning)(const char* caption, const char* text);
    // Ends the process through the runtime's ordinary exit.
    void (*exitProcess)(int status);
    // Blocks the calling thread (Sleep).
    void (*sleepMilliseconds)(std::uint32_t milliseconds);
    // Hands a command to the system's command processor and waits for it (std::system).
    void (*runCommand)(const char* command);

    // The loader. Full path of a loaded module's file, or of the process's executable for
    // null; empty when it cannot be had (GetModuleFileNameW).
    std::u16string (*modulePath)(const void* module);
    // The system folder (GetSystemDirectoryW); empty when it cannot be had.
    std::u16string (*systemDirectory)();
    // Loads a library by its path (LoadLibraryW): its handle, or null with the system's
    // error in `error`.
    void* (*loadLibrary)(const char16_t* path, SystemError& error);
    // A loaded library's export by name (GetProcAddress), or null.
    void* (*exportOf)(void* module, const char* name);

    // Starts `body` on a detached thread of its own; false when no thread can be had.
    bool (*startThread)(std::function<void()> body);
    // True for the first caller in this process, whichever copy of the library it is in
    // (an object named after the process, kept until the process ends).
    bool (*claimVendor)();

    // The log's file: created afresh for writing and shared for reading (CreateFileW),
    // or null when it cannot be; bytes appended, false when not all were written.
    void* (*createFile)(const char16_t* path);
    bool (*writeFile)(void* file, const char* bytes, std::size_t size);
    void (*closeFile)(void* file);
    // A file's bytes (CreateFileW, ReadFile): no more than `limit`, and no more than the
    // file's length when it was opened, so that a file still being written is read to that
    // length and the read ends. They are read into the buffer `bytes` has, where it is large
    // enough: a caller may reserve one. False, with the system's error, when it cannot
    // be opened or read; false at once for a folder, a pipe or a device, whose open or read
    // could wait for ever.
    bool (*readFile)(const char16_t* path, std::size_t limit, FileBytes& bytes, FileRead& read);
    // Writes `bytes` to the path ".tmp" added, then renames that over `path` (MoveFileExW),
    // so that the path holds the old file or the whole new one, never a part: no error, or
    // the system's, the temporary file then removed.
    SystemError (*replaceFile)(const char16_t* path, std::string_view bytes);
    // The same, only where nothing stands at `path`: a file (or folder) that stands there,
    // or appears meanwhile, is left as it is, and the system's error returned.
    SystemError (*createNewFile)(const char16_t* path, std::string_view bytes);
    // A steady clock in microseconds (QueryPerformanceCounter).
    std::uint64_t (*steadyMicroseconds)();
    // The local date and time, "2026-12-13 01:48:25".
    std::string (*localDateTime)();
    // The process's working folder; empty when it cannot be had.
    std::u16string (*workingDirectory)();
    // The system's text for an error code, on one line in UTF-8; empty when it has none.
    std::string (*errorText)(std::uint32_t code);
};

// Text in the system's ANSI code page as UTF-16, up to its first zero unit; empty when
// the conversion fails (MultiByteToWideChar with CP_ACP). Native builds have no ANSI
// code page and read each byte as the code point of the same number (Latin-1).
std::u16string AnsiToUtf16(std::string_view text);

// What separates the folders of a path: on Windows a backslash, or a slash, and the
// library joins with the backslash; natively a slash alone, and a backslash is part of a
// name, as the system takes it.
#ifdef _WIN32
inline constexpr char16_t kFolderSeparator = u'\\';
inline constexpr std::u16string_view kFolderSeparators = u"\\/";
#else
inline constexpr char16_t kFolderSeparator = u'/';
inline constexpr std::u16string_view kFolderSeparators = u"/";
#endif

// A path as the system names it (the UTF-16 it hands a program), as text to show: UTF-8 on
// Windows; natively, where paths are bytes (each held as one unit), the bytes again.
std::string TextOfPath(std::u16string_view path);

// The process's services. Written only by tests, before the code under test runs.
Platform& CurrentPlatform();

// The steady clock in milliseconds.
inline std::uint64_t SteadyMilliseconds() {
    return CurrentPlatform().steadyMicroseconds() / 1000;
}

// Every wait of the system goes through here, so tests can run it on a virtual clock.
inline void SleepMilliseconds(std::uint32_t milliseconds) {
    CurrentPlatform().sleepMilliseconds(milliseconds);
}

}  // namespace brassvane
