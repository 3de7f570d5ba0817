// Writes a lineup shop into the lowest rows of the game's ShopLineupParam, and the sold
// items' own rows, just before the shop opens; every byte through recorded edits, so one
// restore gives all of it back.
#pragma once

#include "service/OfferService.h"
#include "shops/ShopData.h"

namespace brassvane {

void RefreshLineup(OfferService& service, ShopData& shop);

}  // namespace brassvane
