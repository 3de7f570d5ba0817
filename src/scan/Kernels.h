// What the pass (Scanner.cpp) hands its hot loops, and what they hand back. Each loop is a
// small function of its own (Kernels.cpp), so that the compiler keeps the filter in
// registers: inlined into the big pass, it spilled them to the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brassvane::scan {

constexpr std::size_t kBlock = 32;      // candidate positions a kernel step looks at
constexpr std::size_t kWindow = 3;      // bytes of an anchor
constexpr std::size_t kMaxBuckets = 8;  // one bit of a byte each
// How far ahead of the filter to ask for the image: far enough that memory keeps up, near
// enough that the lines are still in the first-level cache when the filter comes.
constexpr std::size_t kPrefetchAhead = 4096;

// The filter, rebuilt whenever a pattern is found so that its anchor stops letting
// candidates through.
struct alignas(32) Filter {
    // AVX2: for each of an anchor's three bytes, a table of its low nibble and one of its
    // high nibble, each entry the bits of the buckets that accept the nibble there (16
    // entries, twice over for the two halves of a 256-bit register).
    std::uint8_t nibbles[2 * kWindow][32];
    // SSE2, which has no byte shuffle: each anchor's last two fixed bytes (its one twice
    // where it has one), each repeated over a 16-byte register and compared whole, with
    // where they stand in the anchor and its bucket's bit.
    struct alignas(16) Key {
        std::uint8_t first[16], second[16], bucket[16];
        std::size_t firstAt = kWindow, secondAt = kWindow;
    };
    std::vector<Key> keys;
};

// The first block start q' >= q (stepping by kBlock, q' < limit) where some anchor may end
// at q' + j; its bucket bits go to bits[j]. A block reads q' - 2 .. q' + 31.
using Kernel = std::size_t (*)(const std::uint8_t* data, std::size_t q, std::size_t limit,
                               const Filter& filter, std::uint8_t* bits);
std::size_t NextCandidatesSse2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                               const Filter& filter, std::uint8_t* bits);
std::size_t NextCandidatesAvx2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                               const Filter& filter, std::uint8_t* bits);

}  // namespace brassvane::scan
