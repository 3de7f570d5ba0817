// A player at brassvane-check's own console window, for the test that starts the check as a
// double click does: waits for the program named on the command line to start, lets it
// stand, and reads what its window shows; then presses Enter there and waits for it to
// end. Prints the window's text (UTF-8), then "it waited for Enter" or "it did not wait".
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

DWORD ProcessNamed(const wchar_t* name) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    return found;
}

// The text the console's window shows, a line for each row, blanks at the ends cut; then
// how many rows end inside a word: filled to their last column and continued on the next
// row, as a console wraps text too long for it.
std::wstring ScreenText() {
    const HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info))
        return L"(no console to read)";
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    int cut = 0;
    bool lastFilled = false;  // the row before ends in its last column
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), {0, y}, &read);
        const std::size_t end = row.find_last_not_of(L' ', read == 0 ? 0 : read - 1);
        const bool word = read > 0 && iswalnum(row[0]);
        cut += lastFilled && word;
        lastFilled = read == row.size() && iswalnum(row[read - 1]);
        text += (end == std::wstring::npos ? L"" : row.substr(0, end + 1)) + L"\n";
    }
    CloseHandle(out);
    return text + L"rows that end inside a word: " + std::to_wstring(cut) + L"\n";
}

void PrintUtf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                            size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    DWORD id = 0;
    for (int tries = 0; tries < 600 && (id = ProcessNamed(argv[1])) == 0; ++tries)
        Sleep(100);
    const HANDLE program = id == 0 ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, id);
    if (program == nullptr) {
        std::printf("it never started\n");
        return 1;
    }
    // Long enough for its check to end, as a player reads the verdict.
    Sleep(3000);
    FreeConsole();
    if (!AttachConsole(id)) {
        std::printf("%s\n", WaitForSingleObject(program, 0) == WAIT_OBJECT_0
                                ? "it did not wait"
                                : "its console could not be reached");
        return 1;
    }
    const std::wstring screen = ScreenText();
    INPUT_RECORD enter[2] = {};
    for (int i = 0; i < 2; ++i) {
        enter[i].EventType = KEY_EVENT;
        enter[i].Event.KeyEvent.bKeyDown = i == 0;
        enter[i].Event.KeyEvent.wRepeatCount = 1;
        enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    const HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    WriteConsoleInputW(in, enter, 2, &written);
    FreeConsole();
    PrintUtf8(screen);
    const bool ended = WaitForSingleObject(program, 10000) == WAIT_OBJECT_0;
    std::printf("%s\n", !ended ? "it did not end after Enter" : "it waited for Enter");
    return ended ? 0 : 1;
}
