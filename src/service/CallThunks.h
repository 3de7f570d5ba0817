// Calls into the game's own functions. The game's functions take a large work area as
// their first argument and use it as their frame's own; each thunk gives them a fresh one
// in its own stack frame, so a call allocates nothing. The game is Windows code: the
// calls use the Windows x64 convention on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brassvane {

inline constexpr std::size_t kScratchAreaSize = 1096;
inline constexpr std::size_t kScratchAreaAlignment = 16;

// function(scratch area) and function(scratch area, first, second, third).
void CallHostFunction(const std::uint8_t* function);
void CallHostFunction(const std::uint8_t* function, std::uint64_t first, std::uint64_t second,
                      std::uint64_t third);

// function(scratch area, 2000, first, second): the game's action-event banner.
void CallActionEvent(const std::uint8_t* function, std::uint64_t first, std::uint64_t second);

// Unlocks every infusion (the 16 words from +1376 of the object held at
// `progressFlagsRoot` set to 1), then function(scratch area, 1, 0). While the game holds
// no such object, nothing is written and nothing is called.
void CallInfusionOpener(const std::uint8_t* function, const std::uint8_t* progressFlagsRoot);

}  // namespace brassvane
