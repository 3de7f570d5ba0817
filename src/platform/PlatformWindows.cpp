#include <windows.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

void BlockFor(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}

void RunCommand(const char* command) {
    static_cast<void>(std::system(command));  // what the command did is not ours to judge
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view text) {
    if (text.size() >= INT_MAX)
        return {};
    // The terminating zero is converted too, so the result always ends in a zero unit.
    const std::string terminated(text);
    const int count = static_cast<int>(terminated.size()) + 1;
    const int units = MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), count, nullptr, 0);
    if (units <= 0)
        return {};
    std::vector<wchar_t> converted(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_ACP, 0, terminated.c_str(), count, converted.data(), units) <= 0)
        return {};
    std::u16string result;
    for (const wchar_t unit : converted) {
        if (unit == 0)
            break;
        result.push_back(static_cast<char16_t>(unit));
    }
    return result;
}

Platform& CurrentPlatform() {
    static Platform platform{LoadedModule, ShowWarning, ExitProcessNormally, BlockFor, RunCommand};
    return platform;
}

}  // namespace brassvane
