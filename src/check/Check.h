// brassvane-check: whether this version of Brass Vane knows a build of the game, told from
// the program's file on disk with the library's own binding (the same pattern table, scan
// and rules), without starting the game; and, for each place it does not find, where the
// most of its pattern stands, for a maintainer to write a new one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brassvane::check {

// Paths as the system hands them to the program: UTF-16 on Windows; natively bytes, each
// held as one unit.
struct CheckOptions {
    std::u16string program = u"DarkSoulsIII.exe";
    std::optional<std::u16string> recordFolder;  // --record: where to write brassVane.places
};

// The command line after the program's name: [--record FOLDER] [PATH]. Nothing when it is
// not one the check takes (an option it does not know, "/?", an empty name, a second
// path): the usage line is its answer.
std::optional<CheckOptions> ParseArguments(std::span<const std::u16string> arguments);

inline constexpr const char* kUsage = "usage: brassvane-check [--record FOLDER] [PATH]";

// How the check ended, for a script: each outcome its own status.
enum Status {
    KnownBuild = 0,        // every place found
    UnknownBuild = 1,      // some places found, not all: the verdict names each missing one
    NotChecked = 2,        // the file could not be checked, or the command line was not one
                           // the check takes: the verdict, or the usage line, says why
    NotTheGame = 3,        // none of the places stands in the file: not the game's program
    RecordNotWritten = 4,  // a build it knows, but --record could not write the record
};

struct CheckResult {
    Status status = NotChecked;
    std::vector<std::string> lines;  // what it prints, the verdict last
};

CheckResult RunCheck(const CheckOptions& options);

}  // namespace brassvane::check
