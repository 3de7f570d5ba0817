/*
 * Holds the pointer through which the worker hands over its state.
 */
#include "service/OfferService.h"

namespace brassvane {

// While null, RunWorker creates the service; otherwise it reuses it.
OfferService* publishedService = nullptr;

}  // namespace brassvane
