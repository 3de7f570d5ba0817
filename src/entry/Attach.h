// Everything the library does while the loader attaches it, in order: bind to the game,
// read the settings, choose the real DirectInput8Create, and start the vendor's worker
// unless another copy of the library in this process already has.
#pragma once

#include "entry/Forwarding.h"

namespace brassvane {

struct Attachment {
    InputForwarding forwarding;
    bool vendorClaimed = false;  // this copy is the process's vendor
    bool workerStarted = false;
};

// `thisModule` and `thisExport`: this library and its DirectInput8Create. Ends the process
// with the warning when the game is unknown. Never waits for the worker.
Attachment AttachToGame(const void* thisModule, const void* thisExport);

}  // namespace brassvane
