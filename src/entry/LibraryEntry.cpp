// The library's entry and its one export. At process attach everything the rest of the
// system reads is set up on the loader's thread, in a fixed order, before the worker
// thread exists; the loader is never kept waiting for that thread.
#include <windows.h>

#include <iterator>
#include <string>
#include <thread>

#include "entry/ChainLoad.h"
#include "game/GameDefinition.h"
#include "service/Worker.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

namespace brassvane {

using DirectInput8CreateFunction = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

// The further library named in the settings, from the game's folder, or null.
HMODULE LoadChainedLibrary(std::u16string name);

// Written during process attach only; read-only afterwards.
HMODULE chainLoadedModule = nullptr;
HMODULE systemInputModule = nullptr;
DirectInput8CreateFunction realDirectInput8Create = nullptr;

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

DirectInput8CreateFunction ExportOf(HMODULE module) {
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<DirectInput8CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "DirectInput8Create")));
}

void AttachToGame() {
    EstablishGameDefinition();  // ends the process with a warning on an unknown game
    loadSettings();

    chainLoadedModule = LoadChainedLibrary(settings.chainLoadDll);
    realDirectInput8Create = ExportOf(chainLoadedModule);
    if (realDirectInput8Create == nullptr) {
        // The system folder's path must leave room for the name; it is never cut.
        constexpr wchar_t kSystemInput[] = L"\\dinput8.dll";
        wchar_t path[kPathUnits] = {};
        const UINT length = GetSystemDirectoryW(path, kPathUnits);
        if (length > 0 && length + std::size(kSystemInput) <= kPathUnits) {
            lstrcatW(path, kSystemInput);
            systemInputModule = LoadLibraryW(path);
            realDirectInput8Create = ExportOf(systemInputModule);
        }
    }

    // The vendor is an extra: if its thread cannot be had, or it fails later, the game
    // goes on with a working input library rather than being taken down.
    try {
        std::thread([] {
            try {
                RunWorker();
            } catch (...) {
            }
        }).detach();
    } catch (...) {
    }
}

}  // namespace

HMODULE LoadChainedLibrary(std::u16string name) {
    if (name.empty())
        return nullptr;
    wchar_t executable[kPathUnits] = {};
    GetModuleFileNameW(nullptr, executable, kPathUnits);
    const std::u16string path =
        ChainedLibraryPath(reinterpret_cast<const char16_t*>(executable), name);
    name.clear();
    return path.empty() ? nullptr : LoadLibraryW(Wide(path));
}

}  // namespace brassvane

// Forwarded unchanged to the real input library. Should neither library have supplied
// the function, the game is told so instead of being sent through a null address.
extern "C" __declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* created,
                       LPUNKNOWN outer);
extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid,
                                             LPVOID* created, LPUNKNOWN outer) {
    const auto real = brassvane::realDirectInput8Create;
    if (real == nullptr)
        return E_FAIL;
    return real(instance, version, iid, created, outer);
}

// Nothing is released at detach: the worker may still be running, and the libraries it
// and the game use stay until the process ends. Our own module is never freed here.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        brassvane::AttachToGame();
    return TRUE;
}
