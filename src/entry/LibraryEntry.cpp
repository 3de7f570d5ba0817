// The library's entry and its one export. At process attach everything the rest of the
// system reads is set up on the loader's thread, in a fixed order, before the worker
// thread exists; the loader is never kept waiting for that thread.
#include <windows.h>

#include "entry/Attach.h"

extern "C" __declspec(dllexport) HRESULT WINAPI
    DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* created,
                       LPUNKNOWN outer);

namespace brassvane {

using DirectInput8CreateFunction = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

// Written during process attach only; read-only afterwards.
HMODULE chainLoadedModule = nullptr;
HMODULE systemInputModule = nullptr;
DirectInput8CreateFunction realDirectInput8Create = nullptr;

namespace {

void Attach(HINSTANCE self) {
    const Attachment attachment =
        AttachToGame(self, reinterpret_cast<const void*>(&DirectInput8Create));
    const InputForwarding& forwarding = attachment.forwarding;
    chainLoadedModule = static_cast<HMODULE>(forwarding.chain.module);
    systemInputModule = static_cast<HMODULE>(forwarding.systemInputModule);
    realDirectInput8Create =
        reinterpret_cast<DirectInput8CreateFunction>(forwarding.realDirectInput8Create);
}

}  // namespace
}  // namespace brassvane

// Forwarded unchanged to the real input library. Should neither library have supplied
// the function, the game is told so instead of being sent through a null address.
extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid,
                                             LPVOID* created, LPUNKNOWN outer) {
    const auto real = brassvane::realDirectInput8Create;
    if (real == nullptr)
        return E_FAIL;
    return real(instance, version, iid, created, outer);
}

// Nothing is released at detach: the worker may still be running, and the libraries it
// and the game use stay until the process ends. Our own module is never freed here.
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID);
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        brassvane::Attach(self);
    return TRUE;
}
