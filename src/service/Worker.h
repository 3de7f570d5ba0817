// The worker thread: waits for the game's params, builds the directory, the service and
// every offer, then runs the trigger loop for the life of the process.
#pragma once

#include <span>

#include "shops/OfferTable.h"

namespace brassvane {

// The thread's body: reads the settings and the game definition, builds the offers of
// `offers` that the settings let in (tests hand in their own table), and serves them.
void RunWorker(std::span<const OfferRow> offers = kOfferTable);

}  // namespace brassvane
