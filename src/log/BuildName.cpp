#include "log/BuildName.h"

// Written at every build, and only this file compiled again when the name changed.
#include "BuildName.generated.h"

namespace brassvane {

const char* BuildName() {
    return BRASS_VANE_BUILD_NAME;
}

}  // namespace brassvane
