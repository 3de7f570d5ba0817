// The few operating-system services the core needs, behind one seam: the shipped
// library fills it with Win32 calls, tests swap single entries for fakes (a module
// image laid out in memory, a recorded message box, a virtual clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brassvane {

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
    // error code in `error`.
    void* (*loadLibrary)(const char16_t* path, std::uint32_t& error);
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
    // A small file's bytes, at most `limit` of them (CreateFileW, ReadFile): false, with
    // the system's error code, when it cannot be opened or read. They are read into the
    // buffer `bytes` has, where it is large enough: a caller may reserve one.
    bool (*readFile)(const char16_t* path, std::size_t limit, std::string& bytes,
                     std::uint32_t& error);
    // Writes `bytes` to the path ".tmp" added, then renames that over `path` (MoveFileExW),
    // so that the path holds the old file or the whole new one, never a part: 0, or the
    // system's error code, the temporary file then removed.
    std::uint32_t (*replaceFile)(const char16_t* path, std::string_view bytes);
    // The same, only where nothing stands at `path`: a file (or folder) that stands there,
    // or appears meanwhile, is left as it is, and the system's error code returned.
    std::uint32_t (*createNewFile)(const char16_t* path, std::string_view bytes);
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
