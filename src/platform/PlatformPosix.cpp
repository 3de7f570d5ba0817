// Native builds run the portable core in unit tests only: there is no game module to
// find, and the warning goes to standard error where a death test can read it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Platform.h"

namespace brassvane {

namespace {

const std::uint8_t* NoModule(const char16_t*) {
    return nullptr;
}

void PrintWarning(const char* caption, const char* text) {
    std::fprintf(stderr, "[%s]\n%s\n", caption, text);
}

void ExitProcessNormally(int status) {
    std::exit(status);
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

Platform& CurrentPlatform() {
    static Platform platform{NoModule, PrintWarning, ExitProcessNormally, SleepMilliseconds};
    return platform;
}

}  // namespace brassvane
