// What the scan's hot loops take and give: one small function per instruction set, each in
// a file of its own built for that set, and the map from a kernel to its loop. A loop runs
// until a block holds a candidate, and hands the block back to the pass that verifies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "scan/Processor.h"

namespace brassvane::scan {

constexpr std::size_t kBlock = 32;       // candidate positions per kernel step
constexpr std::size_t kAnchorWidth = 3;  // elements the nibble filter looks at
constexpr std::size_t kMaxBuckets = 8;   // one bit of a filter byte each
// How far ahead of the filter each kernel asks for the image, in the order of kKernels:
// far enough that memory keeps up with the filter, near enough to stay in the first-level
// cache; AVX-512BW, which reads whole lines, gains from twice the distance (bench/NOTES.md).
// The benchmark measures other distances by changing them; nothing else does.
inline std::size_t prefetchDistances[] = {4096, 4096, 4096, 4096, 8192};
static_assert(std::size(prefetchDistances) == std::size(kKernels));
inline std::size_t& PrefetchDistance(Kernel kernel) {
    return prefetchDistances[static_cast<std::size_t>(kernel)];
}

// Filter tables of the nibble kernels: for each of the three anchor positions, a
// low-nibble and a high-nibble table of bucket bits, each 16 bytes repeated for every
// 128-bit lane of the widest registers; narrower kernels load the first 16 or 32.
struct alignas(64) NibbleTables {
    std::uint8_t table[2 * kAnchorWidth][64];
};

// The hot loops. They live in small functions of their own, so that the compiler keeps
// the filter tables in registers (inlined into the big scan they were spilled to the
// stack).

// First block q' >= q (stepping by 32, q' < limit) in which an anchor may end; its bucket
// bits go to `bits`, byte j for the anchor that ends at q' + j, so starts at q' + j - 2.
// A block reads q' - 2 .. q' + 31.
using NibbleKernel = std::size_t (*)(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                     const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesSsse3(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                      const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                    const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                     const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx512(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                       const NibbleTables& tables, std::uint8_t* bits);
// The hot loop of each kernel that filters by nibble tables (all but SSE2).
NibbleKernel NibbleKernelOf(Kernel kernel);

// The key filter on SSE2: keys of one byte, or of a byte and another one or two elements
// after it, each byte a compare over 16 positions.
struct alignas(16) KeyByte {
    std::uint8_t lanes[16];  // the byte, in every lane
};
// Elements after the first byte that a key may look at.
constexpr std::size_t kKeyReach = 2;
struct KeyList {
    // Each key's first byte and its second (its first again for a single byte): the single
    // bytes, then the pairs one apart, then two apart; ends[d] is where the keys at
    // distance d end.
    std::vector<KeyByte> first, second;
    std::size_t ends[kKeyReach + 1] = {};
};

// First block start q' >= q (stepping by 32, q' < limit) at which some key stands; the
// lanes where one's first byte stands go to `lanes`. Reads up to q' + 31 + kKeyReach.
using KeyKernel = std::size_t (*)(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                  const KeyList& keys, std::uint32_t* lanes);
std::size_t NextKeyCandidatesSse2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                  const KeyList& keys, std::uint32_t* lanes);

}  // namespace brassvane::scan
