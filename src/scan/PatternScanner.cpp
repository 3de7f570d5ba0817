// How the scanner finds many patterns in one pass over a range.
//
// - The plan (ScanPlan.cpp): each pattern is anchored on the three consecutive elements
//   machine code passes least often, by the shares of bytes and byte pairs in code
//   (CodeFrequency.h). The anchors share at most eight buckets of nibble tables: for each
//   anchor byte, a table of the low nibble and one of the high nibble, each entry the bits
//   of the buckets that accept it. Without a byte shuffle (SSE2) the plan picks a few rare
//   key bytes or byte pairs instead, which between them cover every pattern.
// - The pass (MultiScan.cpp): blocks of 32 positions, on a 32-byte grid of the address, go
//   through the kernel's hot loop, which stops only at a block where an anchor may end;
//   each candidate there is verified against its whole pattern, in address order, so a
//   pattern's first verified position is its lowest match and it leaves the filter. The
//   last positions, too close to the end for a whole block, are tried one by one.
// - The hot loops (Kernels.h), one file per instruction set: NibbleFilterAvx512.cpp,
//   NibbleFilterAvx2.cpp, NibbleFilterSsse3.cpp (built for SSSE3 and for AVX) and
//   KeyFilterSse2.cpp. Every search runs the widest the processor and its system can run
//   (Processor.cpp); the benchmark measures them all, so a processor on which the widest
//   is not the fastest shows up there.
#include "scan/PatternScanner.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "scan/MultiScan.h"
#include "scan/Processor.h"

namespace brassvane {

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ParsedPattern ParsePattern(const char* text) {
    ParsedPattern elements;
    if (text == nullptr)
        return elements;
    const std::size_t end = std::strlen(text);
    std::size_t cursor = 0;
    while (cursor < end) {
        std::size_t tokenEnd = cursor;
        if (text[cursor] == '?') {
            tokenEnd = cursor + (text[cursor + 1] == '?' ? 2 : 1);
            elements.push_back(kWildcard);
        } else {
            // An unsigned hex number the way strtoul reads one: leading white space, an
            // optional 0x that counts only when a digit follows it, then every hex digit.
            std::size_t at = cursor;
            while (IsSpace(text[at]))
                ++at;
            if (text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                HexValue(text[at + 2]) >= 0) {
                at += 2;
            }
            std::int64_t value = 0;
            bool anyDigit = false;
            for (int digit = HexValue(text[at]); digit >= 0; digit = HexValue(text[++at])) {
                // Saturate: a long run of digits must stay a value no byte equals, and must
                // never wrap round to -1, the wildcard.
                value = std::min<std::int64_t>(value * 16 + digit, INT32_MAX);
                anyDigit = true;
            }
            elements.push_back(static_cast<std::int32_t>(value));
            if (anyDigit)
                tokenEnd = at;
        }
        cursor = tokenEnd + 1;  // the separator after the token, whatever it is
    }
    return elements;
}

const std::uint8_t* FindPattern(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                const char* text) {
    const ParsedPattern pattern = ParsePattern(text);
    const std::uint8_t* match = nullptr;
    scan::FindPatternsWith(scan::WidestKernel(), rangeStart, rangeLength, std::span(&pattern, 1),
                           std::span(&match, 1));
    return match;
}

bool PatternMatchesAt(const std::uint8_t* at, const ParsedPattern& pattern) {
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (pattern[j] != kWildcard && pattern[j] != at[j])
            return false;
    }
    return true;
}

std::vector<PatternMatch> FindPatterns(std::span<const ScanRange> ranges,
                                       std::span<const char* const> patterns) {
    std::vector<ParsedPattern> parsed;
    parsed.reserve(patterns.size());
    for (const char* text : patterns)
        parsed.push_back(ParsePattern(text));
    std::vector<PatternMatch> found(patterns.size());
    std::vector<std::size_t> open(patterns.size());
    for (std::size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    const scan::Kernel kernel = scan::WidestKernel();
    for (std::size_t range = 0; range < ranges.size() && !open.empty(); ++range) {
        std::vector<ParsedPattern> wanted;
        for (const std::size_t i : open)
            wanted.push_back(parsed[i]);
        std::vector<const std::uint8_t*> matches(open.size());
        scan::FindPatternsWith(kernel, ranges[range].start, ranges[range].length, wanted, matches);
        std::vector<std::size_t> stillOpen;
        for (std::size_t k = 0; k < open.size(); ++k) {
            if (matches[k] == nullptr)
                stillOpen.push_back(open[k]);
            else
                found[open[k]] = {matches[k], range};
        }
        open = std::move(stillOpen);
    }
    return found;
}

const char* ScanKernelName() {
    return scan::KernelName(scan::WidestKernel());
}

}  // namespace brassvane
