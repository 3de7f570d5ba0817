// The key-byte filter on SSE2, which every x86-64 processor has: a compare per distinct
// rare key byte, 32 positions a block.
#include <immintrin.h>

#include "game/scan/MultiScan.h"

namespace brassvane::scan {

// Walks the range block by block and stops at the first block where some byte equals a key,
// returning that block's start with bit i of `*lanes` set for a hit at q + i. On a return at or
// past `limit`, `*lanes` is left unwritten. Every q below `limit` must have 32 readable bytes.
__attribute__((noinline)) std::size_t NextKeyCandidatesSse2(const std::uint8_t* data, std::size_t q,
                                                            std::size_t limit,
                                                            const std::uint8_t (*keys)[16],
                                                            std::size_t keyCount,
                                                            std::uint32_t* lanes) {
    const std::size_t ahead = prefetchDistance;
    for (; q < limit; q += kBlock) {
        // Only a hint: an address past the range's end does not fault.
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 16));
        __m128i hitA = _mm_setzero_si128();
        __m128i hitB = _mm_setzero_si128();
        for (std::size_t k = 0; k < keyCount; ++k) {
            // An aligned load, so each row of `keys` must stand on a 16-byte boundary.
            const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i*>(keys[k]));
            hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a, key));
            hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b, key));
        }
        // A hit at q + 18 is bit 2 of the upper half, shifted to bit 18; unsigned, so bit 31 is no
        // sign bit.
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hitA)) |
                          static_cast<std::uint32_t>(_mm_movemask_epi8(hitB)) << 16;
        if (mask != 0) {
            *lanes = mask;
            return q;
        }
    }
    // May overshoot: from q = 0 with a limit of 40, it returns 64.
    return q;
}

}  // namespace brassvane::scan
