// The nibble filter on AVX-512BW: 64 positions (two blocks) an instruction, the bucket
// bits tested through a mask register.
#include <immintrin.h>

#include "game/scan/MultiScan.h"

namespace brassvane::scan {

namespace {

#define BRASS_VANE_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline))

// Bucket bits of each of 64 bytes as byte k of an anchor (see the AVX2 kernel).
BRASS_VANE_AVX512 inline __m512i LookUp(const std::uint8_t* at, __m512i lowTable, __m512i highTable,
                                        __m512i lowNibble) {
    __m512i bytes = _mm512_loadu_si512(at);
    // One load, held in a register. Left to itself the compiler folds it into both of its
    // uses, and reads every 64 bytes twice, from addresses that cross a cache line: that
    // doubled this kernel's time on a Zen 5.
    __asm__("" : "+v"(bytes));
    const __m512i low = _mm512_and_si512(bytes, lowNibble);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowNibble);
    return _mm512_and_si512(_mm512_shuffle_epi8(lowTable, low),
                            _mm512_shuffle_epi8(highTable, high));
}

}  // namespace

__attribute__((target("avx512f,avx512bw"), noinline)) std::size_t NextNibbleCandidatesAvx512(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    const auto table = [&](std::size_t i)
                           BRASS_VANE_AVX512 { return _mm512_load_si512(tables.table[i]); };
    const __m512i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m512i low2 = table(4), high2 = table(5);
    const __m512i lowNibble = _mm512_set1_epi8(0x0F);
    const std::size_t ahead = prefetchDistance;
    for (; q + kBlock < limit; q += 2 * kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
        // The last two anchor bytes first; the first only where they pass, which is rare.
        const __m512i lastTwo = _mm512_and_si512(LookUp(data + q, low2, high2, lowNibble),
                                                 LookUp(data + q - 1, low1, high1, lowNibble));
        if (_mm512_test_epi8_mask(lastTwo, lastTwo) == 0)
            continue;
        const __m512i hits =
            _mm512_and_si512(lastTwo, LookUp(data + q - 2, low0, high0, lowNibble));
        const __mmask64 lanes = _mm512_test_epi8_mask(hits, hits);
        if (lanes == 0)
            continue;
        alignas(64) std::uint8_t both[2 * kBlock];
        _mm512_store_si512(both, hits);
        // The lower block if it has a candidate; the caller comes back for the upper one.
        const std::size_t half = (lanes & 0xFFFFFFFFu) != 0 ? 0 : kBlock;
        __builtin_memcpy(bits, both + half, kBlock);
        return q + half;
    }
    // A last single block, if any, as the AVX2 kernel does it (every AVX-512BW processor
    // has AVX2).
    if (q < limit)
        return NextNibbleCandidatesAvx2(data, q, limit, tables, bits);
    return q;
}

#undef BRASS_VANE_AVX512

}  // namespace brassvane::scan
