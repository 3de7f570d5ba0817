#include <windows.h>

#include <cstdlib>

#include "platform/Platform.h"

namespace brassvane {

namespace {

const std::uint8_t* LoadedModule(const char16_t* name) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const std::uint8_t*>(
        GetModuleHandleW(reinterpret_cast<const wchar_t*>(name)));
}

void ShowWarning(const char* caption, const char* text) {
    MessageBoxA(nullptr, text, caption, MB_ICONWARNING);
}

void ExitProcessNormally(int status) {
    std::exit(status);
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace

Platform& CurrentPlatform() {
    static Platform platform{LoadedModule, ShowWarning, ExitProcessNormally, SleepMilliseconds};
    return platform;
}

}  // namespace brassvane
