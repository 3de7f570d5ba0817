// The key filter on SSE2, which every x86-64 processor has: byte compares, 32 positions a
// block in two halves.
#include <emmintrin.h>

#include "scan/Kernels.h"

namespace brassvane::scan {

// The loop is bound by its vector operations, four a key for every 16 positions (two
// compares, an and, an or): only fewer keys would make it faster (bench/NOTES.md).
__attribute__((noinline)) std::size_t NextKeyCandidatesSse2(const std::uint8_t* data, std::size_t q,
                                                            std::size_t limit, const KeyList& keys,
                                                            std::uint32_t* lanes) {
    const std::size_t ahead = PrefetchDistance(Kernel::Sse2);
    const KeyByte* const firsts = keys.first.data();
    const KeyByte* const seconds = keys.second.data();
    const std::size_t singles = keys.ends[0], adjacent = keys.ends[1], apart = keys.ends[2];
    const auto load = [data](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    };
    const auto key = [](const KeyByte* list, std::size_t k) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(list[k].lanes));
    };
    for (; q < limit; q += kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
        const __m128i a0 = load(q), b0 = load(q + 16);
        __m128i hitA = _mm_setzero_si128();
        __m128i hitB = _mm_setzero_si128();
        std::size_t k = 0;
        for (; k < singles; ++k) {
            hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a0, key(firsts, k)));
            hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b0, key(firsts, k)));
        }
        // The second byte one or two positions on: the same compares over a later load.
        const auto pairs = [&](std::size_t end, __m128i a, __m128i b) {
            for (; k < end; ++k) {
                hitA = _mm_or_si128(hitA, _mm_and_si128(_mm_cmpeq_epi8(a0, key(firsts, k)),
                                                        _mm_cmpeq_epi8(a, key(seconds, k))));
                hitB = _mm_or_si128(hitB, _mm_and_si128(_mm_cmpeq_epi8(b0, key(firsts, k)),
                                                        _mm_cmpeq_epi8(b, key(seconds, k))));
            }
        };
        pairs(adjacent, load(q + 1), load(q + 17));
        pairs(apart, load(q + 2), load(q + 18));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hitA)) |
                          static_cast<std::uint32_t>(_mm_movemask_epi8(hitB)) << 16;
        if (mask != 0) {
            *lanes = mask;
            return q;
        }
    }
    return q;
}

}  // namespace brassvane::scan
