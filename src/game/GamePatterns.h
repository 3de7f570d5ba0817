// The byte patterns that locate the game's data and functions in the one build of Dark
// Souls III this mod knows, with how each match becomes an address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "game/GameDefinition.h"
#include "scan/PatternScanner.h"

namespace brassvane {

struct PatternEntry {
    const char* name;  // the place's name, as the log gives it
    std::uint8_t* GameDefinition::*target;
    PatternView pattern;
    // For a relative row: where the 32-bit displacement stands in the match, and where the
    // instruction that holds it ends (the processor counts the displacement from there).
    std::int32_t displacementOffset;
    std::int32_t instructionLength;
    bool relative;
};

namespace patterns {

inline constexpr auto kGameDataRoot = CompilePattern<
    "48 8B 05 ?? ?? ?? ?? 48 8B 48 10 48 85 C9 0F ?? ?? ?? ?? ?? 80 B9 FC 00 00 00 0C">();
inline constexpr auto kCharacterRoot =
    CompilePattern<"48 8B 1D ?? ?? ?? ?? 48 8B F9 48 85 DB ?? ?? 8B 11 85 D2 ?? ?? 8D">();
inline constexpr auto kProgressFlagsRoot =
    CompilePattern<"48 8B 05 ?? ?? ?? ?? 40 88 B0 4C 1D 00 00 39 B0 FC 03 00 00">();
inline constexpr auto kParamListRoot =
    CompilePattern<"48 8B 0D ?? ?? ?? ?? 48 85 C9 74 0B 4C 8B C0 48 8B D7">();
inline constexpr auto kParamRepositoryRoot = CompilePattern<
    "48 8B 0D ?? ?? ?? ?? 45 33 C0 41 8D 50 51 E8 ?? ?? ?? ?? 48 85 C0 0F ?? ?? ?? ?? ?? 48 8B "
    "40 68 48 8B 50 68 48 8D 35 ?? ?? ?? ?? 48 89 74 24 28">();
// UTF-16 "?ActionEventInfo?" with its terminator.
inline constexpr auto kActionEventInfoText = CompilePattern<
    "3F 00 41 00 63 00 74 00 69 00 6F 00 6E 00 45 00 76 00 65 00 6E 00 74 00 49 00 6E 00 66 00 "
    "6F 00 3F 00 00 00">();
inline constexpr auto kAuxiliaryRoot =
    CompilePattern<"44 8B F8 44 0F B6 A7 ?? ?? ?? ?? 48 8B 1D ?? ?? ?? ?? 48 85 DB 75">();
// The four menu openers differ only in the menu number that stands twice near their end.
#define BRASS_VANE_MENU_OPENER(number)                                                         \
    CompilePattern<                                                                            \
        "40 53 48 83 ec 40 48 c7 44 24 20 fe ff ff ff 48 8b d9 48 8d 4c 24 28 E8 ?? ?? ?? ?? " \
        "90 48 8b 50 08 48 89 53 08 48 8b 40 10 48 89 43 10 48 8D 05 ?? ?? ?? ?? 48 89 44 24 " \
        "28 c7 43 18 " number " 00 00 00 c7 ?? ?? ?? ?? ?? " number                            \
        " 00 00 00 48 8b cb 48 83 c4 40 5b">()
inline constexpr auto kMenuOpener13 = BRASS_VANE_MENU_OPENER("13");
inline constexpr auto kMenuOpener07 = BRASS_VANE_MENU_OPENER("07");
inline constexpr auto kMenuOpener10 = BRASS_VANE_MENU_OPENER("10");
inline constexpr auto kMenuOpener14 = BRASS_VANE_MENU_OPENER("14");
#undef BRASS_VANE_MENU_OPENER
inline constexpr auto kShopOpener = CompilePattern<
    "48 8b c4 55 57 41 56 48 8d 68 a1 48 81 ec a0 00 00 00 48 c7 45 e7 fe ff ff ff 48 89 58 10 "
    "48 89 70 18 48 8b 05 ?? ?? ?? ?? 48 33 c4 48 89 45 37 41 8b f8 8b f2 48 8b d9 48 89 4d df "
    "45 33 f6 44 89 75 c7 49 8b c9 e8 ?? ?? ?? ?? 48 85 c0 74 ?? 48 8b 88 c8 11 00 00 eb">();
inline constexpr auto kActionEventFunction = CompilePattern<
    "48 8b c4 55 48 8d 68 a1 48 81 ec 90 00 00 00 48 c7 45 07 fe ff ff ff 48 89 58 10 48 89 78 "
    "18 48 8b 05 ?? ?? ?? ?? 48 33 c4 48 89 45 4f 48 8b d9 48 89 4d ff 33 ff 89 7d e7 48 8d 45 "
    "2f 48 89 45 ef 48 8d 45 2f 48 89 45 f7 48 8d 05 ?? ?? ?? ?? 48 89 45 2f 48 8d 05 ?? ?? ?? "
    "?? 48 89 45 2f 89 55 37 44 89 45 3b 44 89 4d 3f 48 8d 45 2f 48 89 45 47 48 8d 45 0f 48 89 "
    "45 f7 48 8d 45 0f 48 89 45 ef">();

static_assert(kGameDataRoot.size() == 27 && kCharacterRoot.size() == 22 &&
              kProgressFlagsRoot.size() == 20 && kParamListRoot.size() == 18 &&
              kParamRepositoryRoot.size() == 48 && kActionEventInfoText.size() == 36 &&
              kAuxiliaryRoot.size() == 22 && kMenuOpener13.size() == 82 &&
              kShopOpener.size() == 88 && kActionEventFunction.size() == 130);

}  // namespace patterns

// In this order the rows are resolved: within a section, row by row.
inline constexpr std::array<PatternEntry, 13> kGamePatterns{{
    {"GameDataRoot", &GameDefinition::GameDataRoot, patterns::kGameDataRoot, 3, 7, true},
    {"CharacterRoot", &GameDefinition::CharacterRoot, patterns::kCharacterRoot, 3, 7, true},
    {"ProgressFlagsRoot", &GameDefinition::ProgressFlagsRoot, patterns::kProgressFlagsRoot, 3, 7,
     true},
    {"ParamListRoot", &GameDefinition::ParamListRoot, patterns::kParamListRoot, 3, 7, true},
    {"ParamRepositoryRoot", &GameDefinition::ParamRepositoryRoot, patterns::kParamRepositoryRoot, 3,
     7, true},
    {"ActionEventInfoText", &GameDefinition::ActionEventInfoText, patterns::kActionEventInfoText, 0,
     0, false},
    // The displacement belongs to the second instruction of the match, `mov rbx, [rip+d]`
    // at bytes 11-17, so it counts from byte 18.
    {"AuxiliaryRoot", &GameDefinition::AuxiliaryRoot, patterns::kAuxiliaryRoot, 14, 18, true},
    {"MenuOpener13", &GameDefinition::MenuOpener13, patterns::kMenuOpener13, 0, 0, false},
    {"MenuOpener07", &GameDefinition::MenuOpener07, patterns::kMenuOpener07, 0, 0, false},
    {"MenuOpener10", &GameDefinition::MenuOpener10, patterns::kMenuOpener10, 0, 0, false},
    {"MenuOpener14", &GameDefinition::MenuOpener14, patterns::kMenuOpener14, 0, 0, false},
    {"ShopOpener", &GameDefinition::ShopOpener, patterns::kShopOpener, 0, 0, false},
    {"ActionEventFunction", &GameDefinition::ActionEventFunction, patterns::kActionEventFunction, 0,
     0, false},
}};

// Where each row's match stands, as an offset into the image, in table order.
using PlaceOffsets = std::array<std::uint32_t, kGamePatterns.size()>;

// A relative row's displacement lies inside its match, where the match was checked.
consteval bool DisplacementsInsideTheirMatches() {
    for (const PatternEntry& entry : kGamePatterns) {
        const auto bytes = static_cast<std::int32_t>(entry.pattern.size());
        if (entry.relative && (entry.displacementOffset < 0 ||
                               entry.displacementOffset + 4 > entry.instructionLength ||
                               entry.instructionLength > bytes))
            return false;
    }
    return true;
}
static_assert(DisplacementsInsideTheirMatches());

// Names the set of rows above: their names, pattern bytes and displacements. A record of the
// places written by a library with other rows is never trusted by this one.
consteval std::uint64_t PatternSetIdentity() {
    // FNV-1a, 64 bits.
    std::uint64_t hash = 14695981039346656037u;
    const auto mix = [&hash](unsigned value) {
        hash ^= value & 0xFF;
        hash *= 1099511628211u;
    };
    for (const PatternEntry& entry : kGamePatterns) {
        for (const char c : std::string_view(entry.name))
            mix(static_cast<unsigned char>(c));
        mix(0xFF);  // ends the name, so that "ab" "c" and "a" "bc" differ
        for (const PatternByte& byte : entry.pattern) {
            mix(byte.value);
            mix(byte.fixed ? 1 : 0);
        }
        mix(0xFF);
        mix(static_cast<unsigned>(entry.displacementOffset));
        mix(static_cast<unsigned>(entry.instructionLength));
        mix(entry.relative ? 1 : 0);
    }
    return hash;
}
inline constexpr std::uint64_t kPatternSetIdentity = PatternSetIdentity();

// Where a row's match at `match` (an offset into the image at `image`) resolves to, as an
// offset into the image: the match, or for a relative row the target of its instruction's
// displacement, counted from the instruction's end. An instruction may name any address
// within 2 GiB of itself: the result may lie outside the image, below it too.
inline std::int64_t ResolvedOffset(const PatternEntry& entry, const std::uint8_t* image,
                                   std::uint32_t match) {
    std::int64_t offset = std::int64_t{match} + entry.instructionLength;
    if (entry.relative) {
        std::int32_t displacement;
        std::memcpy(&displacement, image + match + entry.displacementOffset, sizeof displacement);
        offset += displacement;
    }
    return offset;
}

}  // namespace brassvane
