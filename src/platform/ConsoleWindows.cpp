#include <windows.h>

#include <climits>
#include <string>

#include "platform/Console.h"

namespace brassvane {

namespace {

std::wstring Utf16(std::string_view text) {
    if (text.empty() || text.size() >= INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// A console is given the text as UTF-16, which it shows whatever its code page (a path of
// Cyrillic letters in a console of Western code page 1252, say); a file or a pipe gets the
// UTF-8 bytes, with Windows' line ends.
void Write(DWORD which, std::string_view text) {
    const HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (IsConsole(out)) {
        const std::wstring wide = Utf16(text);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::string bytes;
    for (const char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

void WriteOut(std::string_view text) {
    Write(STD_OUTPUT_HANDLE, text);
}

void WriteError(std::string_view text) {
    Write(STD_ERROR_HANDLE, text);
}

ConsoleFacts CurrentConsoleFacts() {
    ConsoleFacts facts;
    facts.outputIsConsole = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
    DWORD processes[2];
    facts.processes = GetConsoleProcessList(processes, 2);
    const HWND window = GetConsoleWindow();
    if (window != nullptr) {
        facts.windowVisible = IsWindowVisible(window) != 0;
        char name[64] = {};
        if (GetClassNameA(window, name, sizeof name) > 0)
            facts.windowClass = name;
    }
    return facts;
}

std::size_t ConsoleColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    // The window's width, which may be less than the buffer's: text past it is out of sight.
    const SHORT shown = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    return static_cast<std::size_t>(shown > 0 ? shown : info.dwSize.X);
}

void WaitForEnter() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t line[256];
    DWORD read = 0;
    // A line's read ends at Enter; nothing to wait for where there is no console to read.
    if (IsConsole(in))
        ReadConsoleW(in, line, 256, &read, nullptr);
}

}  // namespace brassvane
