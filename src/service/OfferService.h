// The worker's long-lived state: the directory it edits through, the ShopLineupParam rows
// that lineup shops borrow, and every offer. Created once and never destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "params/ParamTableDirectory.h"
#include "service/NearMiss.h"
#include "shops/ShopData.h"

namespace brassvane {

struct OfferService {
    ParamTableDirectory* directory = nullptr;      // the published one, not owned
    std::unique_ptr<RowMap> lineupRows;            // ShopLineupParam by row ID
    std::vector<std::unique_ptr<ShopData>> shops;  // in collection order; may hold nulls
    bool running = true;                           // nothing clears it
    NearMisses nearMisses;                         // what the log was told of gestures
    alignas(8) std::uint8_t hostCallArea[8]{};     // for the game's own use
};

// Set once by the worker before any shop is built; read by the trigger loop.
extern OfferService* publishedService;

}  // namespace brassvane
