// The parts of the console seam that decide, from what the system told, with no call to it:
// the same on every system, so the native tests put every case to them.
#include <algorithm>

#include "platform/Console.h"

namespace brassvane {

bool IsOwnConsole(const ConsoleFacts& facts) {
    if (!facts.outputIsConsole || facts.processes != 1)
        return false;
    // Windows Terminal hosts a program started from a window on a pseudo console whose
    // window it never shows; the console host shows its own.
    return facts.windowVisible || facts.windowClass == "PseudoConsoleWindow";
}

namespace {

bool StartsCodePoint(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t CodePoints(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text)
        count += StartsCodePoint(byte);
    return count;
}

}  // namespace

std::string WrappedToColumns(std::string_view line, std::size_t columns) {
    const std::size_t indent = line.find_first_not_of(' ');
    const std::string continuation(indent == std::string_view::npos ? 4 : indent + 4, ' ');
    // A row takes fewer code points than the columns: one that fills its row makes some
    // consoles add a blank row.
    if (columns <= continuation.size() + 8 || CodePoints(line) < columns)
        return std::string(line);
    std::string wrapped;
    std::string_view rest = line;
    std::size_t room = columns - 1;
    while (CodePoints(rest) > room) {
        // The byte where the row's last code point ends, and the last place to break at
        // before it: after a blank (dropped) or after a path separator (kept).
        std::size_t end = 0;
        for (std::size_t seen = 0; end < rest.size(); ++end) {
            if (StartsCodePoint(rest[end]) && seen++ == room)
                break;
        }
        std::size_t cut = std::string_view::npos, next = 0;
        for (std::size_t i = end + 1; i-- > 0;) {
            if (rest[i] == ' ') {
                cut = i;
                next = i + 1;
                break;
            }
            if ((rest[i] == '/' || rest[i] == '\\') && i < end) {
                cut = i + 1;
                next = i + 1;
                break;
            }
        }
        if (cut == std::string_view::npos || rest.substr(0, cut).find_first_not_of(' ') >= cut) {
            cut = end;  // no place to break: the word is cut
            next = end;
        }
        wrapped.append(rest.substr(0, cut));
        wrapped += '\n';
        wrapped += continuation;
        rest.remove_prefix(next);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        room = columns - 1 - continuation.size();
    }
    wrapped.append(rest);
    return wrapped;
}

}  // namespace brassvane
