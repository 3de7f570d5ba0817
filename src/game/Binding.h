// Binding the process to one build of the game: the thirteen places of the GameDefinition
// found in DarkSoulsIII.exe, from the record of an earlier scan when it holds for this
// build (PlacesRecord.h), otherwise by one scan of the whole image. A build without them
// gets one warning box, and the game ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/GameDefinition.h"
#include "game/GamePatterns.h"

namespace brassvane {

// Where each of the thirteen places was found, for the log: where its pattern matched and
// the section that holds the match; the address it resolves to, and for a place read
// through an instruction the section that holds that address; or nothing. A place read
// through an instruction that refers outside every section of the program is not found:
// it is no place of the game (the pattern stands at the wrong instruction), and nothing
// may read there. Its match and the address it refers to are kept for the log.
struct PlaceFound {
    const char* name = nullptr;
    const std::uint8_t* address = nullptr;  // null: not found
    const std::uint8_t* match = nullptr;    // the first byte of its pattern's match, if any
    std::string section;                    // the section that holds the match
    bool relative = false;                  // the address is what the matched instruction reads
    std::string addressSection;             // the section that holds it; empty: none does
    const std::uint8_t* refersOutside = nullptr;  // not found: where its instruction refers
};
struct BindingReport {
    std::array<PlaceFound, kGamePatterns.size()> places{};
    bool complete = false;  // every place found
    explicit operator bool() const { return complete; }
};

// One place as the log and brassvane-check tell it, one form for every place, offsets into
// the program `program` names:
//   "  ShopOpener             found at DarkSoulsIII.exe+0x18B0 in .text"
//   "  GameDataRoot           found at DarkSoulsIII.exe+0x2A3 in .text, refers to
//    DarkSoulsIII.exe+0xE2010 in .data" (on one line)
//   "  MenuOpener13           not found"
//   "  GameDataRoot           not found: its pattern at DarkSoulsIII.exe+0x2A3 in .text
//    refers to DarkSoulsIII.exe+0x5000010, outside every section" (on one line)
// "found at" is where the place's pattern stands, as a near match gives one; a place read
// through an instruction adds the address the instruction refers to.
std::string DescribePlace(const PlaceFound& place, const std::uint8_t* module,
                          std::string_view program);

// Where each place's pattern matched, as an offset into the module: what a record keeps.
// Only for a complete report.
PlaceOffsets MatchOffsets(const BindingReport& report, const std::uint8_t* module);

// Scans the mapped image at `moduleBase` for all thirteen places: each row's first match in
// the first section, in table order, that holds one, resolved as its row says. Only when
// every one is found is `definition` written (base included); the report says what was
// found where.
BindingReport ResolveGameDefinition(std::uint8_t* moduleBase, GameDefinition& definition);

// How the binding went, for the worker, which keeps a record of a scan's places.
struct Binding {
    bool scanned = false;  // the places came from a scan of the whole image, not a record
    const std::uint8_t* module = nullptr;  // null: the binding failed
    PlaceOffsets matches{};
};

// Binds the process to the game: finds DarkSoulsIII.exe and resolves `gameDefinition`, or
// tells the player this build is unknown and ends the process with status -1. The places
// come from the record at `placesRecord` when it holds for this build; otherwise from a
// scan of the whole image. An empty path: always the scan.
Binding EstablishGameDefinition(const std::u16string& placesRecord = {});

inline constexpr const char* kWarningCaption = "Brass Vane";
inline constexpr const char* kGameDefinitionWarning =
    "Game Definition Could Not Be Established\n"
    "The exe may not be named: \"DarkSoulsIII.exe\" or this verson of Dark Souls 3 is "
    "unknown to this mod\n"
    "The Process Will Now Exit.";

}  // namespace brassvane
