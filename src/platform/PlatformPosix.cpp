// Native builds run the portable core in unit tests only: there is no game module to
// find, no library to load, and the warning goes to standard error where a death test can
// read it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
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

void BlockFor(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RunCommand(const char* command) {
    static_cast<void>(std::system(command));  // what the command did is not ours to judge
}

std::u16string NoPath(const void*) {
    return {};
}

std::u16string NoSystemDirectory() {
    return {};
}

void* NoLibrary(const char16_t*, std::uint32_t& error) {
    error = 2;  // as Windows says "file not found"
    return nullptr;
}

void* NoExport(void*, const char*) {
    return nullptr;
}

bool StartDetached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool ClaimOnce() {
    static std::atomic<bool> claimed{false};
    return !claimed.exchange(true);
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    std::u16string result;
    for (const char byte : text) {
        if (byte == '\0')
            break;
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
    }
    return result;
}

Platform& CurrentPlatform() {
    static Platform platform{
        .loadedModule = NoModule,
        .showWarning = PrintWarning,
        .exitProcess = ExitProcessNormally,
        .sleepMilliseconds = BlockFor,
        .runCommand = RunCommand,
        .modulePath = NoPath,
        .systemDirectory = NoSystemDirectory,
        .loadLibrary = NoLibrary,
        .exportOf = NoExport,
        .startThread = StartDetached,
        .claimVendor = ClaimOnce,
    };
    return platform;
}

}  // namespace brassvane
