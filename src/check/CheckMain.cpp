// brassvane-check [--record FOLDER] [PATH]: see Check.h. Exit status 0 for a build this
// version of Brass Vane knows, 1 for an unknown one, 2 when the file could not be checked.
#include <cstdio>
#include <string>
#include <vector>

#include "check/Check.h"

int main(int argc, char** argv) {
    using namespace brassvane::check;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto options = ParseArguments(arguments);
    if (!options) {
        std::fprintf(stderr, "%s\n", kUsage);
        return NotChecked;
    }
    const CheckResult result = RunCheck(*options);
    for (const std::string& line : result.lines)
        std::printf("%s\n", line.c_str());
    return result.status;
}
