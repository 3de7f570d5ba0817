// Which DirectInput8Create the game's calls go to: another mod's, named in brassVane.ini
// and loaded from the game's folder, or the system input library's. Decided once at
// attach; what was tried and why is kept for the log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace brassvane {

enum class ChainOutcome : std::uint8_t {
    NotNamed,             // brassVane.ini names no further library
    PathTooLong,          // the folder and the name do not fit the Windows path limit
    NotLoaded,            // the loader refused it (missing, or failed): see `error`
    ThisLibrary,          // the name leads back to this library: chaining would never return
    LoadedWithExport,     // it answers DirectInput8Create
    LoadedWithoutExport,  // loaded, kept loaded, but the system library answers
};

struct ChainLoad {
    void* module = nullptr;    // kept loaded for the life of the process
    void* exported = nullptr;  // its DirectInput8Create, when it has one
    ChainOutcome outcome = ChainOutcome::NotNamed;
    std::u16string path;  // the full path tried
    SystemError error;    // the system's when it was not loaded
};

// Loads the further library named `name` from the executable's folder. A library that is
// this one (the loader hands back `thisModule`, as it does for our own file name in any
// spelling) or whose export is `thisExport` is refused: the export would call itself.
ChainLoad LoadChainedLibrary(std::u16string name, const void* thisModule, const void* thisExport);

struct InputForwarding {
    ChainLoad chain;
    void* systemInputModule = nullptr;  // loaded only when the chain does not answer
    std::u16string systemPath;          // the system library's path, when it was tried
    SystemError systemError;
    bool systemFolderTooLong = false;        // the system folder left no room for the name
    void* realDirectInput8Create = nullptr;  // null: the export answers E_FAIL
};

// The chain first; when it does not supply the export, the system folder's dinput8.dll.
InputForwarding ChooseDirectInput8Create(std::u16string chainName, const void* thisModule,
                                         const void* thisExport);

}  // namespace brassvane
