// What the mod reads and writes of the running game, each through a pointer chain from a
// resolved address. Every link is null-tested: while the game loads, or outside a game,
// a read gives its fallback and a write is skipped.
#pragma once

#include <cstdint>
#include <optional>

namespace brassvane {

// The player's position in the game's own component order.
struct HostPosition {
    float first;
    float second;
    float third;
};

std::optional<std::int32_t> PlayerAreaId();
std::optional<HostPosition> PlayerPosition();
std::optional<std::int32_t> PlayerAnimationId();
// True while one of the game's menus is open; false when the chain is broken.
bool MenuOpenFlag();
// The player's best weapon upgrade level; 0 when the chain is broken.
std::uint8_t BestWeaponLevel();
// Writes the player's request value; false when the chain is broken and nothing was
// written.
bool PlayerRequestValue(std::int32_t value);

}  // namespace brassvane
