// The console of a command-line program (brassvane-check), behind the seam like every other
// call to the system: what it prints, and whether a player who started it with a double
// click must be given the time to read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brassvane {

// Writes UTF-8 text to standard output, or standard error: to a console in its own
// characters, whatever its code page; to a file or a pipe as the UTF-8 bytes.
void WriteOut(std::string_view text);
void WriteError(std::string_view text);

// What the system tells of the console a program's output goes to.
struct ConsoleFacts {
    bool outputIsConsole = false;  // not a file or a pipe
    std::size_t processes = 0;     // attached to the console, the program among them
    bool windowVisible = false;    // the console's window (GetConsoleWindow), if it has one
    std::string windowClass;  // "ConsoleWindowClass", "PseudoConsoleWindow", "WineConsoleClass"
};

// Whether such a console is the program's own, made for it when it was started from a
// window (a double click) and closed with it: alone on it, in the console host's visible
// window or on Windows Terminal's pseudo console, whose window the terminal keeps hidden.
// Never a console shared with a command prompt or PowerShell, nor a terminal's under Wine
// (alone, but its window never shown: the terminal stays), nor a file or a pipe.
bool IsOwnConsole(const ConsoleFacts& facts);

// The facts of this program's console, and whether it is its own.
ConsoleFacts CurrentConsoleFacts();
inline bool ConsoleIsItsOwn() {
    return IsOwnConsole(CurrentConsoleFacts());
}

// How many columns a row of the program's console holds; 0 when its output is no console.
std::size_t ConsoleColumns();

// `line` broken into rows of fewer than `columns` characters (UTF-8 counted by code
// point), at a blank or after a path separator, each row after the first indented four
// more than the line: a row a console fills would break a word where it ends. A word
// longer than a row is cut where it must be.
std::string WrappedToColumns(std::string_view line, std::size_t columns);

// Waits until Enter is pressed in the program's console.
void WaitForEnter();

}  // namespace brassvane
