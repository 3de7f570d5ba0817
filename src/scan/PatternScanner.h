// Byte-pattern search over a module's image: what the binding calls, and all it needs to
// know of the scanner.
//
// A pattern is text such as "48 8B 05 ?? ?? ?? ??": one token per byte, two hex digits for
// a byte that must stand there, "?" or "??" for any byte. A search returns the lowest
// address at which every token matches, exactly as a plain byte-by-byte search would;
// underneath, one pass over a range filters the candidates of all its patterns at once
// with the widest SIMD instructions the processor has (PatternScanner.cpp tells how), so
// that a scan of the whole game costs about one read of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/ParsedPattern.h"

namespace brassvane {

ParsedPattern ParsePattern(const char* text);

// Address of the first byte of the lowest match inside [rangeStart, rangeStart +
// rangeLength), or null.
const std::uint8_t* FindPattern(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                const char* text);

// Whether every element of `pattern` matches at `at` (which must be readable for its size).
bool PatternMatchesAt(const std::uint8_t* at, const ParsedPattern& pattern);

// A stretch of memory to search, one section of an image say.
struct ScanRange {
    const std::uint8_t* start;
    std::uint32_t length;
};

// Where a pattern was found: its first byte, and which range holds it; null when nowhere.
struct PatternMatch {
    const std::uint8_t* address = nullptr;
    std::size_t range = 0;
};

// The first match of each pattern over `ranges` in their order: the lowest one in the
// first range that holds one (a pattern found is not looked for in later ranges). Each
// range is read once, for all the patterns not found before it.
std::vector<PatternMatch> FindPatterns(std::span<const ScanRange> ranges,
                                       std::span<const char* const> patterns);

// The name of the filter every search runs on this processor, "AVX-512BW" say: the widest
// this processor and its system can run.
const char* ScanKernelName();

}  // namespace brassvane
