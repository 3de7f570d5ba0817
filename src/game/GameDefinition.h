// The thirteen places in Dark Souls III that the mod works through, found at load by the
// binding (Binding.h). Written once on the loader's thread before any other thread of ours
// exists; read directly, without locks, afterwards.
#pragma once

#include <cstdint>

namespace brassvane {

struct GameDefinition {
    std::uint8_t* HostModuleBase = nullptr;  // where DarkSoulsIII.exe is mapped
    // Addresses of game variables that hold a pointer (null while the game loads), each to:
    std::uint8_t* GameDataRoot = nullptr;         // the game's data: the best weapon level
    std::uint8_t* CharacterRoot = nullptr;        // the player: area, position, gesture, menus
    std::uint8_t* ProgressFlagsRoot = nullptr;    // progress flags: the infusions unlocked
    std::uint8_t* ParamListRoot = nullptr;        // the list of the game's param tables
    std::uint8_t* ParamRepositoryRoot = nullptr;  // the param repository, ready once loaded
    std::uint8_t* ActionEventInfoText = nullptr;  // the UTF-16 text "?ActionEventInfo?"
    std::uint8_t* AuxiliaryRoot = nullptr;        // required of a build; nothing reads it
    // Entry points of game functions; a menu opener's number is the menu it opens.
    std::uint8_t* MenuOpener13 = nullptr;         // the respec menu (menu 0x13)
    std::uint8_t* MenuOpener07 = nullptr;         // the infusion menu (menu 0x07)
    std::uint8_t* MenuOpener10 = nullptr;         // the alter appearance menu (menu 0x10)
    std::uint8_t* MenuOpener14 = nullptr;         // the undead match menu (menu 0x14)
    std::uint8_t* ShopOpener = nullptr;           // a shop over a range of ShopLineupParam rows
    std::uint8_t* ActionEventFunction = nullptr;  // shows ActionEventInfoText in the banner
};

// The process's definition.
inline GameDefinition gameDefinition;

}  // namespace brassvane
