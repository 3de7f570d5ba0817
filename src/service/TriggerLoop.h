// The worker's life once the offers are built: watch the player, and when they stand at
// an offer's spot in its area playing its gesture, open the offer, wait until its menu
// has closed or they have walked away, and tidy up.
#pragma once

#include "shops/ShopData.h"

namespace brassvane {

// Distance used while the game has no player position: farther than any radius.
inline constexpr float kNoPositionDistance = 99999.0f;

// Euclidean distance from the offer's spot, in 32-bit floats.
float DistanceToSpot(const ShopData& shop);
// Strictly beyond the leave radius; a NaN distance is not.
bool HasLeftSpot(const ShopData& shop);

// Runs over the published service's offers until its `running` flag is found clear.
void RunTriggerLoop();

}  // namespace brassvane
