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

struct CheckOptions {
    std::string program = "DarkSoulsIII.exe";  // as given on the command line
    std::optional<std::string> recordFolder;   // --record: where to write brassVane.places
};

// The command line after the program's name: [--record FOLDER] [PATH]. Nothing when it is
// not one the check takes.
std::optional<CheckOptions> ParseArguments(std::span<const std::string> arguments);

inline constexpr const char* kUsage = "usage: brassvane-check [--record FOLDER] [PATH]";

enum Status {
    KnownBuild = 0,    // every place found
    UnknownBuild = 1,  // some place not found: the verdict names each
    NotChecked = 2,    // the file could not be checked: the verdict says why
};

struct CheckResult {
    Status status = NotChecked;
    std::vector<std::string> lines;  // what it prints, the verdict last
};

CheckResult RunCheck(const CheckOptions& options);

}  // namespace brassvane::check
