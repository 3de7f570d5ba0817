// The worker thread: waits for the game's params, builds the directory, the service and
// every offer, then runs the trigger loop for the life of the process.
#pragma once

#include <memory>

#include "shops/ShopData.h"

namespace brassvane {

// The builders the worker runs; tests put their own in place.
struct OfferBuilders {
    using Builder = std::unique_ptr<ShopData> (*)();
    Builder item, armor, weapon, reducedItem;  // first batch
    Builder infusion, video;                   // second batch
    Builder respec, appearance, match;         // third batch, experimental
};
extern OfferBuilders offerBuilders;

void RunWorker();

}  // namespace brassvane
