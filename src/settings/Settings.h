// The player's settings, one record for the process. loadSettings writes it once while
// the library is attached, before the worker thread exists; everything else only reads
// it, and creating that thread is what makes the values visible there.
#pragma once

#include <cstdint>
#include <string>

namespace brassvane {

struct Settings {
    bool expandedShops = true;
    bool upgradeWithMe = false;
    bool experimentalFeatures = false;
    std::int32_t delayLoadMs = 0;
    std::u16string chainLoadDll;  // empty: no further library

    bool operator==(const Settings&) const = default;
};

extern Settings settings;

}  // namespace brassvane
