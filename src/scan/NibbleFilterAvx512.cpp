// The nibble filter on AVX-512BW: 64 positions (two blocks) an instruction, the bucket
// bits tested through a mask register.
#include <immintrin.h>

#include <cstdint>

#include "scan/Kernels.h"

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

// The bytes one or two positions before each of a line's: each 16-byte lane preceded by
// the one before it (the previous line's last lane before the first), so that byte shifts
// within lanes, all AVX-512BW has, shift the whole line.
template <int kBack>
BRASS_VANE_AVX512 inline __m512i Before(__m512i previous, __m512i line) {
    // (The zero-masked form with every lane kept: GCC 12's plain one reads an undefined
    // register, which its own warnings take for uninitialised.)
    const __m512i lanesBefore = _mm512_maskz_alignr_epi32(0xFFFF, line, previous, 12);
    return _mm512_alignr_epi8(line, lanesBefore, 16 - kBack);
}

}  // namespace

// A line covers the anchors that end at q .. q + 63, and q is where a line starts: the
// kernel reads the image 64 bytes at a time, one load a line, tests the anchors' last
// bytes as loaded and their middle bytes from the line shifted by one in registers (two
// shuffles), and their first bytes only where those pass. Whole-line loads only: a load
// that splits a cache line makes this loop slower than AVX2's, and the shuffles bound it
// (bench/NOTES.md). A step takes two lines, one test and one branch for both.
__attribute__((target("avx512f,avx512bw"), noinline)) std::size_t NextNibbleCandidatesAvx512(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    // The caller's blocks are 32 bytes, so a step may start half a line off: one block
    // the AVX2 way puts the rest on the lines (every AVX-512BW processor has AVX2).
    if (q < limit && (reinterpret_cast<std::uintptr_t>(data + q) & 63) == kBlock) {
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
    const std::size_t ahead = PrefetchDistance(Kernel::Avx512bw);
    // The last two anchor bytes of a line; the first only where they pass, which is rare.
    const auto lastTwo = [&](__m512i previous, __m512i line) BRASS_VANE_AVX512 {
        return _mm512_and_si512(LookUp(line, low2, high2, lowNibble),
                                LookUp(Before<1>(previous, line), low1, high1, lowNibble));
    };
    std::size_t found = 0;
    const auto report = [&](std::size_t at, __m512i previous, __m512i line,
                            __m512i passed) BRASS_VANE_AVX512 {
        const __m512i hits =
            _mm512_and_si512(passed, LookUp(Before<2>(previous, line), low0, high0, lowNibble));
        const __mmask64 lanes = _mm512_test_epi8_mask(hits, hits);
        if (lanes == 0)
            return false;
        alignas(64) std::uint8_t both[2 * kBlock];
        _mm512_store_si512(both, hits);
        // The lower block if it has a candidate; the caller comes back for the upper one.
        const std::size_t half = (lanes & 0xFFFFFFFFu) != 0 ? 0 : kBlock;
        __builtin_memcpy(bits, both + half, kBlock);
        found = at + half;
        return true;
    };
    // A step reads q - 2 .. q + 127, as its four blocks would.
    constexpr std::size_t kStep = 4 * kBlock;
    if (q + 3 * kBlock < limit) {
        // Before the first line, only the two bytes before it are looked at.
        std::uint16_t lastTwoBytes;
        __builtin_memcpy(&lastTwoBytes, data + q - 2, sizeof lastTwoBytes);
        __m512i previous = _mm512_set1_epi16(static_cast<short>(lastTwoBytes));
        for (; q + 3 * kBlock < limit; q += kStep) {
            _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead + 64), _MM_HINT_T0);
            const __m512i first = Load(data + q), second = Load(data + q + 2 * kBlock);
            const __m512i a = lastTwo(previous, first), b = lastTwo(first, second);
            const __m512i either = _mm512_or_si512(a, b);
            if (_mm512_test_epi8_mask(either, either) != 0 &&
                (report(q, previous, first, a) || report(q + 2 * kBlock, first, second, b)))
                return found;
            previous = second;
        }
    }
    // The last blocks, fewer than a step, the AVX2 way.
    if (q < limit)
        return NextNibbleCandidatesAvx2(data, q, limit, tables, bits);
    return q;
}

#undef BRASS_VANE_AVX512

}  // namespace brassvane::scan
