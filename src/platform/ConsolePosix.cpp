// A terminal stays open when a program ends: nothing is waited for, and text goes out as the
// bytes it is.
#include <cstdio>

#include "platform/Console.h"

namespace brassvane {

void WriteOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void WriteError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

ConsoleFacts CurrentConsoleFacts() {
    return {};  // a terminal, a file or a pipe: never a window that closes with the program
}

std::size_t ConsoleColumns() {
    return 0;
}

void WaitForEnter() {}

}  // namespace brassvane
