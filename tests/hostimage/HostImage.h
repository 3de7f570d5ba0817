// The symbols of the game stand-in (HostImage.S), for tests that check where the binding
// lands and what the game's functions were called with.
#pragma once

#include <cstdint>

// How one of the stand-in's functions was last called.
struct HostCallRecord {
    std::uint32_t calls;
    std::uint32_t padding;
    std::uint64_t arguments[4];       // rcx, rdx, r8, r9 as the function received them
    std::uint64_t entryStackPointer;  // rsp on entry: the address of the return address
};

extern "C" {
// The six pointer variables the game's code refers to.
extern std::uint8_t* hostGameDataRoot;
extern std::uint8_t* hostCharacterRoot;
extern std::uint8_t* hostProgressFlagsRoot;
extern std::uint8_t* hostParamListRoot;
extern std::uint8_t* hostParamRepositoryRoot;
extern std::uint8_t* hostAuxiliaryRoot;

// The banner text "?ActionEventInfo?", 18 units, then 48 filler units 0x7E00 + i.
extern char16_t hostActionEventInfoText[18 + 48];
// What the action-event function last took from the banner text.
extern char16_t hostShownActionEventText[53];

// Code sequences of the relative rows, and the game's functions.
extern const std::uint8_t hostCodeGameDataRoot[], hostCodeCharacterRoot[];
extern const std::uint8_t hostCodeProgressFlagsRoot[], hostCodeParamListRoot[];
extern const std::uint8_t hostCodeParamRepositoryRoot[], hostCodeAuxiliaryRoot[];
extern const std::uint8_t hostMenuOpener13[], hostMenuOpener07[], hostMenuOpener10[];
extern const std::uint8_t hostMenuOpener14[], hostShopOpener[], hostActionEventFunction[];

extern HostCallRecord hostMenuOpener13Call, hostMenuOpener07Call, hostMenuOpener10Call;
extern HostCallRecord hostMenuOpener14Call, hostShopOpenerCall, hostActionEventFunctionCall;

// Decoys a careless scanner would take.
extern const std::uint8_t hostDecoyGameDataRoot[], hostDecoyMenuOpener13[], hostDecoyShopOpener[];
extern const char16_t hostDecoyActionEventInfoText[];
}
