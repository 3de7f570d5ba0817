// Another mod's dinput8-style library, as a player would chain-load it: it answers
// DirectInput8Create itself with a code of its own and remembers what it was given.
#include <windows.h>

#include <cstdint>

extern "C" {
__declspec(dllexport) std::uintptr_t chainedModArguments[5];
__declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* created,
                       LPUNKNOWN outer);
}

extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid,
                                             LPVOID* created, LPUNKNOWN outer) {
    chainedModArguments[0] = reinterpret_cast<std::uintptr_t>(instance);
    chainedModArguments[1] = version;
    chainedModArguments[2] = reinterpret_cast<std::uintptr_t>(&iid);
    chainedModArguments[3] = reinterpret_cast<std::uintptr_t>(created);
    chainedModArguments[4] = reinterpret_cast<std::uintptr_t>(outer);
    return static_cast<HRESULT>(0x2BADC0DE);
}
