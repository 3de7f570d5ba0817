#include <gtest/gtest.h>

#include <string>

#include "platform/Console.h"

namespace brassvane {
namespace {

// Whether the check waits for Enter, from what the system tells of its console: every way a
// player starts it, on Windows 10 and 11 and under Wine.
TEST(IsOwnConsole, WaitsOnlyInAWindowThatClosesWithTheProgram) {
    const struct {
        const char* how;
        ConsoleFacts facts;
        bool own;
    } cases[] = {
        {"a double click, the console host's window", {true, 1, true, "ConsoleWindowClass"}, true},
        {"a double click, Windows Terminal's pseudo console (its window hidden)",
         {true, 1, false, "PseudoConsoleWindow"},
         true},
        {"cmd in the console host", {true, 2, true, "ConsoleWindowClass"}, false},
        {"PowerShell in Windows Terminal", {true, 2, false, "PseudoConsoleWindow"}, false},
        {"Wine in a Linux terminal", {true, 1, false, "WineConsoleClass"}, false},
        {"output to a file or a pipe", {false, 1, true, "ConsoleWindowClass"}, false},
        {"a console with no window", {true, 1, false, ""}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnConsole(c.facts), c.own) << c.how;
}

// A line too long for the window's rows is broken between words, or after a path
// separator, each row shorter than the width; continued rows are indented four more.
TEST(WrappedToColumns, BreaksBetweenWordsToFitTheRows) {
    const struct {
        const char* what;
        const char* line;
        std::size_t columns;
        const char* wrapped;
    } cases[] = {
        {"a short line", "verdict: a build Brass Vane knows", 80,
         "verdict: a build Brass Vane knows"},
        {"one code point short of the width", "abc def", 8, "abc def"},
        {"as wide as the width", "abc defgh", 9, "abc defgh"},
        {"a place read through an instruction",
         "  GameDataRoot           found at DarkSoulsIII.exe+0x1610 in .text, refers to "
         "DarkSoulsIII.exe+0x3E010 in .data",
         80,
         "  GameDataRoot           found at DarkSoulsIII.exe+0x1610 in .text, refers to\n"
         "      DarkSoulsIII.exe+0x3E010 in .data"},
        {"a path, broken after a separator",
         "game: C:\\Program Files (x86)\\Steam\\steamapps\\common\\DARK SOULS "
         "III\\Game\\DarkSoulsIII.exe, TimeDateStamp 0x5E4A5D5D",
         40,
         "game: C:\\Program Files (x86)\\Steam\\\n"
         "    steamapps\\common\\DARK SOULS III\\\n"
         "    Game\\DarkSoulsIII.exe,\n"
         "    TimeDateStamp 0x5E4A5D5D"},
        {"a word longer than a row", "x 0123456789ABCDEFGHIJ", 13,
         "x\n    01234567\n    89ABCDEF\n    GHIJ"},
        {"letters of two bytes, counted as one each", "Ölfeld ДС3 Ölfeld ДС3", 16,
         "Ölfeld ДС3\n    Ölfeld ДС3"},
        {"too narrow to break well", "abc def ghi jkl", 12, "abc def ghi jkl"},
        // A row the line fills makes some consoles add a blank row after it.
        {"a row short of the window", "aaaa bbbb cccc dddd", 20, "aaaa bbbb cccc dddd"},
        {"exactly as wide as the window", "aaaa bbbb cccc ddddd", 20, "aaaa bbbb cccc\n    ddddd"},
        // A word that ends where the row does stays on it: the blank after it is the break.
        {"a word that ends at the row's end", "aaaa bbbb cccc dddd eeee", 20,
         "aaaa bbbb cccc dddd\n    eeee"},
        // Rows are counted in letters, not in the bytes that encode them.
        {"letters of two bytes, short of the window", "ДС3 ДС3 ДС3 ДС3", 20, "ДС3 ДС3 ДС3 ДС3"},
        {"a word of two-byte letters longer than a row", "x ДДДДДДДДДДДДДДДД", 13,
         "x\n    ДДДДДДДД\n    ДДДДДДДД"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrappedToColumns(c.line, c.columns), c.wrapped) << c.what;
}

}  // namespace
}  // namespace brassvane
