// The worker's life once the offers are built: watch the player, and when they stand at
// an offer's spot in its area playing its gesture, open the offer, wait until its menu
// has closed or they have walked away, and tidy up.
#pragma once

#include "service/NearMiss.h"  // where the player stands: DistanceToSpot, HasLeftSpot
#include "shops/ShopData.h"

namespace brassvane {

// Runs over the published service's offers until its `running` flag is found clear.
void RunTriggerLoop();

}  // namespace brassvane
