// Writes a lineup shop into the lowest rows of the game's ShopLineupParam, and the sold
// items' own rows, just before the shop opens; every byte through recorded edits, so one
// restore gives all of it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/ParamTableDirectory.h"
#include "shops/ShopData.h"

namespace brassvane {

// Restores every earlier edit of `directory`, then writes `shop` over the lowest of
// `lineupRows` (the rows of ShopLineupParam; null or empty: nothing is borrowed) and sets
// the shop's row range. Weapons of the levelled kinds are sold `bestLevel` (or half of it)
// above their base row; the kind alone says whether a weapon is levelled. Returns how many
// entries were written.
std::size_t RefreshLineup(ParamTableDirectory& directory, const RowMap* lineupRows, ShopData& shop,
                          std::uint8_t bestLevel);

}  // namespace brassvane
