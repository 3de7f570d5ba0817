// The console of a command-line program (brassvane-check), behind the seam like every other
// call to the system: what it prints, and whether a player who started it with a double
// click must be given the time to read it.
#pragma once

#include <string_view>

namespace brassvane {

// Writes UTF-8 text to standard output, or standard error: to a console in its own
// characters, whatever its code page; to a file or a pipe as the UTF-8 bytes.
void WriteOut(std::string_view text);
void WriteError(std::string_view text);

// Whether the program writes to a console of its own, made for it when it was started from
// a window (a double click) and closed with it: never for a console it shares with a command
// prompt, a terminal or another program, nor when its output goes to a file or a pipe.
bool ConsoleIsItsOwn();

// Waits until Enter is pressed in the program's console.
void WaitForEnter();

}  // namespace brassvane
