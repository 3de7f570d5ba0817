// The thirteen places in Dark Souls III that the mod works through, found at load by
// pattern search in the game's image. Written once on the loader's thread before any
// other thread of ours exists; read directly, without locks, afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
extern GameDefinition gameDefinition;

struct PatternEntry;

struct ImageRange {
    const std::uint8_t* start;
    std::uint32_t length;
    std::string name;  // the section's name, ".text" say
};

// Facts of a mapped PE image's headers that tell builds of a program apart.
struct ImageHeader {
    std::uint32_t timeDateStamp;  // when the linker made it
    std::uint32_t sizeOfImage;
    std::uint32_t checkSum;  // 0 where the linker left it out
    std::uint32_t addressOfEntryPoint;
};
ImageHeader ReadImageHeader(const std::uint8_t* moduleBase);

// One range per section header of a mapped PE image, in section-table order, whatever the
// section's characteristics.
std::vector<ImageRange> ImageSections(const std::uint8_t* moduleBase);

// Where each of the thirteen places was found, for the log: the resolved address and the
// section that held its pattern, or nothing.
struct PlaceFound {
    const char* name = nullptr;
    const std::uint8_t* address = nullptr;  // null: not found
    const std::uint8_t* match = nullptr;    // the first byte of its pattern's match
    std::string section;
};
struct BindingReport {
    std::array<PlaceFound, 13> places{};
    bool complete = false;  // every place found
    explicit operator bool() const { return complete; }
};

// Resolves all thirteen addresses in the mapped image at `moduleBase`. Only when every one
// is found is `definition` written (base included); the report says what was found where.
BindingReport ResolveGameDefinition(std::uint8_t* moduleBase, GameDefinition& definition);

// The address a row's match stands for: the match itself, or for a relative row the
// target of its instruction's displacement.
std::uint8_t* AddressOfMatch(const PatternEntry& entry, std::uint8_t* match);

// Where each row's match stands, as an offset into the image, in table order.
using PlaceOffsets = std::array<std::uint32_t, 13>;

// How the binding went, for the worker, which keeps a record of a scan's places.
struct Binding {
    bool scanned = false;  // the places came from a scan of the whole image, not a record
    const std::uint8_t* module = nullptr;
    PlaceOffsets matches{};
};

// Binds the process to the game: finds DarkSoulsIII.exe and resolves `gameDefinition`, or
// tells the player this build is unknown and ends the process with status -1. The places
// come from the record at `placesRecord` when it holds for this build, every place checked
// against its pattern; otherwise from a scan of the whole image. An empty path: always the
// scan.
Binding EstablishGameDefinition(const std::u16string& placesRecord = {});

inline constexpr const char* kWarningCaption = "Brass Vane";
inline constexpr const char* kGameDefinitionWarning =
    "Game Definition Could Not Be Established\n"
    "The exe may not be named: \"DarkSoulsIII.exe\" or this verson of Dark Souls 3 is "
    "unknown to this mod\n"
    "The Process Will Now Exit.";

}  // namespace brassvane
