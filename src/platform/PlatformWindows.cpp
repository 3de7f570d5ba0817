#include <windows.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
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

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

std::u16string ModulePath(const void* module) {
    // Grown until the whole path fits: a cut path would name another folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module)),
                                                buffer.data(), size);
        if (length == 0)
            return {};
        if (length < size)
            return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
        if (size >= 32768)
            return {};
        buffer.resize(size * 2);
    }
}

std::u16string SystemDirectory() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0)
        return {};
    if (length < MAX_PATH)
        return std::u16string(reinterpret_cast<const char16_t*>(buffer), length);
    // Longer than the usual limit: the caller decides whether it may be used.
    std::vector<wchar_t> longer(length);
    const UINT written = GetSystemDirectoryW(longer.data(), length);
    if (written == 0 || written >= length)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(longer.data()), written);
}

void* LoadLibraryByPath(const char16_t* path, std::uint32_t& error) {
    HMODULE module = LoadLibraryW(Wide(path));
    error = module == nullptr ? GetLastError() : 0;
    return module;
}

void* ExportOf(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool StartDetached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool ClaimVendor() {
    // Local to the session and named after this process, so that every copy of the
    // library in the process finds the same object and no other process does.
    const std::wstring name = L"Local\\BrassVane.Vendor." + std::to_wstring(GetCurrentProcessId());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        return true;  // nothing to share with: this copy is the only judge
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    return true;  // the handle stays open for the life of the process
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
    static Platform platform{
        .loadedModule = LoadedModule,
        .showWarning = ShowWarning,
        .exitProcess = ExitProcessNormally,
        .sleepMilliseconds = BlockFor,
        .runCommand = RunCommand,
        .modulePath = ModulePath,
        .systemDirectory = SystemDirectory,
        .loadLibrary = LoadLibraryByPath,
        .exportOf = ExportOf,
        .startThread = StartDetached,
        .claimVendor = ClaimVendor,
    };
    return platform;
}

}  // namespace brassvane
