// Byte-pattern search over the host image.
//
// A pattern is text such as "48 8B 05 ?? ?? ?? ??": one token per byte, two hex digits
// for a byte that must stand there, "?" or "??" for any byte. FindPattern returns the
// lowest address in the range at which every token matches, exactly as a plain
// byte-by-byte search would; underneath it filters candidates with SIMD so that the
// start-up scan of the whole game image costs about one pass over memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace brassvane {

// One element per token: 0..255 is the byte that must stand there, -1 matches any byte.
// A number above 255 is kept (saturated at INT32_MAX) so that no byte ever equals it.
using ParsedPattern = std::vector<std::int32_t>;

inline constexpr std::int32_t kWildcard = -1;

ParsedPattern ParsePattern(const char* text);

// Address of the first byte of the lowest match inside [rangeStart, rangeStart +
// rangeLength), or null.
const std::uint8_t* FindPattern(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                const char* text);

// The lowest match of every pattern inside the range, found in one pass over it:
// matches[i] receives the address for patterns[i], or null. Each result is what
// FindPattern would return for that pattern alone.
void FindPatterns(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                  std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches);

}  // namespace brassvane
