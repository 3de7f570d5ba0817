// A pattern as the scanner holds it once its text is read (ParsePattern, PatternScanner.h).
#pragma once

#include <cstdint>
#include <vector>

namespace brassvane {

// One element per token: 0..255 is the byte that must stand there, -1 matches any byte.
// A number above 255 is kept (saturated at INT32_MAX) so that no byte ever equals it.
using ParsedPattern = std::vector<std::int32_t>;

inline constexpr std::int32_t kWildcard = -1;

}  // namespace brassvane
