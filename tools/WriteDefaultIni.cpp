// Writes the brassVane.ini that the library writes on a game's first start, by running the
// library's own settings code in the given folder, so that the file shipped in the release
// archive can never drift from it.
//
//     brassvane_default_ini <folder>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/SettingsFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::error_code error;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder, error);
    std::filesystem::remove(folder / brassvane::kSettingsFileName, error);
    std::filesystem::current_path(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot use %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    const brassvane::SettingsReport report = brassvane::loadSettings();
    if (report.outcome != brassvane::SettingsReport::CreatedWithDefaults) {
        std::fprintf(stderr, "brassVane.ini was not written in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
