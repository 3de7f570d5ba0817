// The thirteen places in Dark Souls III that the mod works through, found at load by the
// binding (Binding.h). Written once on the loader's thread before any other thread of ours
// exists; read directly, without locks, afterwards.
#pragma once

#include <cstdint>

namespace brassvane {

struct GameDefinition {
    std::uint8_t* HostModuleBase = nullptr;  // where DarkSoulsIII.exe is mapped
    // Addresses of game variables that hold a pointer (null while the game loads).
    std::uint8_t* GameDataRoot = nullptr;
    std::uint8_t* CharacterRoot = nullptr;
    std::uint8_t* ProgressFlagsRoot = nullptr;
    std::uint8_t* ParamListRoot = nullptr;
    std::uint8_t* ParamRepositoryRoot = nullptr;
    std::uint8_t* ActionEventInfoText = nullptr;  // the UTF-16 text "?ActionEventInfo?"
    std::uint8_t* AuxiliaryRoot = nullptr;
    // Entry points of game functions.
    std::uint8_t* MenuOpener13 = nullptr;
    std::uint8_t* MenuOpener07 = nullptr;
    std::uint8_t* MenuOpener10 = nullptr;
    std::uint8_t* MenuOpener14 = nullptr;
    std::uint8_t* ShopOpener = nullptr;
    std::uint8_t* ActionEventFunction = nullptr;
};

// The process's definition.
inline GameDefinition gameDefinition;

}  // namespace brassvane
