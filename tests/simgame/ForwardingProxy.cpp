// The least an input-library proxy that does anything can do: load the system's dinput8.dll
// at attach, start a thread for its own work, and forward DirectInput8Create. Brass Vane's
// attach is measured against this one, and it is the other mod loader's dinput8.dll that
// loads Brass Vane late in the simulated game.
#include <windows.h>

namespace {
using Create = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);
Create real = nullptr;

// A mod's work waits for the game; this one has none.
DWORD WINAPI Work(LPVOID) {
    Sleep(INFINITE);
    return 0;
}
}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* created,
                       LPUNKNOWN outer) {
    return real == nullptr ? E_FAIL : real(instance, version, iid, created, outer);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH];
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length > 0 && length + 13 <= MAX_PATH) {
            lstrcatW(path, L"\\dinput8.dll");
            if (HMODULE system = LoadLibraryW(path)) {
                real = reinterpret_cast<Create>(
                    reinterpret_cast<void*>(GetProcAddress(system, "DirectInput8Create")));
            }
        }
        if (HANDLE thread = CreateThread(nullptr, 0, Work, nullptr, 0, nullptr))
            CloseHandle(thread);
    }
    return TRUE;
}
