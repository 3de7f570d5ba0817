// The nibble filter on AVX-512BW: 64 positions (two blocks) an instruction, the bucket
// bits tested through a mask register.
#include <immintrin.h>

#include <cstdint>

#include "game/scan/MultiScan.h"

namespace brassvane::scan {

namespace {

#define BRASS_VANE_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline))

// Bucket bits of each of 64 bytes as byte k of an anchor (see the AVX2 kernel).
BRASS_VANE_AVX512 inline __m512i LookUp(__m512i bytes, __m512i lowTable, __m512i highTable,
                                        __m512i lowNibble) {
    const __m512i low = _mm512_and_si512(bytes, lowNibble);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowNibble);
    return _mm512_and_si512(_mm512_shuffle_epi8(lowTable, low),
                            _mm512_shuffle_epi8(highTable, high));
}

BRASS_VANE_AVX512 inline __m512i Load(const std::uint8_t* at) {
    __m512i bytes = _mm512_loadu_si512(at);
    // Held in a register: left to itself the compiler folds the load into each of its
    // uses and reads the same 64 bytes two or three times.
    __asm__("" : "+v"(bytes));
    return bytes;
}

}  // namespace

// A step covers the anchors that end at q .. q + 63, whose bytes stand at q - 2 .. q + 63.
// It reads them as whole 64-byte lines, one load a step, and shifts the bytes one and two
// positions on in registers: loads at q - 1 and q, as the narrower kernels make, would
// cross a cache line each on an image that starts on one, and on a Zen 5 two such 512-bit
// loads a step took the kernel from about the floor's time to more than twice it.
__attribute__((target("avx512f,avx512bw"), noinline)) std::size_t NextNibbleCandidatesAvx512(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    // The caller's blocks are 32 bytes, so a step may start half a line off: one block
    // the AVX2 way puts the rest on the lines (every AVX-512BW processor has AVX2).
    if (q < limit && (reinterpret_cast<std::uintptr_t>(data + q - 2) & 63) == kBlock) {
        const std::size_t next = NextNibbleCandidatesAvx2(data, q, q + 1, tables, bits);
        if (next == q)
            return q;
        q = next;
    }
    const auto table = [&](std::size_t i)
                           BRASS_VANE_AVX512 { return _mm512_load_si512(tables.table[i]); };
    const __m512i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m512i low2 = table(4), high2 = table(5);
    const __m512i lowNibble = _mm512_set1_epi8(0x0F);
    const std::size_t ahead = prefetchDistance;
    // A step reads up to q + 125 (the next line, for its first two bytes); a block at
    // q' < limit may read up to q' + 31.
    if (q + 3 * kBlock < limit) {
        __m512i line = Load(data + q - 2);
        for (; q + 3 * kBlock < limit; q += 2 * kBlock) {
            _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
            const __m512i next = Load(data + q + 62);
            // Each 16-byte lane followed by the next one's bytes, so that byte shifts
            // within lanes (all AVX-512BW has) shift the whole line.
            // (The zero-masked form with every lane kept: GCC 12's plain one reads an
            // undefined register, which its own warnings take for uninitialised.)
            const __m512i after = _mm512_maskz_alignr_epi32(0xFFFF, next, line, 4);
            const __m512i first = line;                                 // bytes q - 2 ..
            const __m512i second = _mm512_alignr_epi8(after, line, 1);  // q - 1 ..
            const __m512i third = _mm512_alignr_epi8(after, line, 2);   // q ..
            line = next;
            // The last two anchor bytes first; the first only where they pass, which is
            // rare.
            const __m512i lastTwo = _mm512_and_si512(LookUp(third, low2, high2, lowNibble),
                                                     LookUp(second, low1, high1, lowNibble));
            if (_mm512_test_epi8_mask(lastTwo, lastTwo) == 0)
                continue;
            const __m512i hits = _mm512_and_si512(lastTwo, LookUp(first, low0, high0, lowNibble));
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
    }
    // The last blocks, which the next line would overrun, the AVX2 way.
    if (q < limit)
        return NextNibbleCandidatesAvx2(data, q, limit, tables, bits);
    return q;
}

#undef BRASS_VANE_AVX512

}  // namespace brassvane::scan
