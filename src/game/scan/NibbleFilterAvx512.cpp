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

// A line's bytes one and two positions on: each 16-byte lane followed by the next one's
// bytes (the next line's first lane after the last), so that byte shifts within lanes,
// all AVX-512BW has, shift the whole line.
BRASS_VANE_AVX512 inline void Shift(__m512i line, __m512i next, __m512i& one, __m512i& two) {
    // (The zero-masked form with every lane kept: GCC 12's plain one reads an undefined
    // register, which its own warnings take for uninitialised.)
    const __m512i after = _mm512_maskz_alignr_epi32(0xFFFF, next, line, 4);
    one = _mm512_alignr_epi8(after, line, 1);
    two = _mm512_alignr_epi8(after, line, 2);
}

}  // namespace

// A line covers the anchors that end at q .. q + 63, whose bytes stand at q - 2 .. q + 63.
// The kernel reads the image 64 bytes at a time, one load a line, and shifts the bytes one
// and two positions on in registers. Loads at q - 1 and q, as the narrower kernels make,
// are two 512-bit loads a line, and at most one of them can start on a cache line: on a
// Zen 5 the kernel that made them took 2.3 times the floor's time, more than AVX2, where
// this one takes about 1.2 (measured on an image 16 bytes past a line, where each of its
// own loads crosses one too; on one that starts on a line, as a module does, none does).
// A step takes two lines, one test and one branch for both.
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
    const std::size_t ahead = PrefetchDistance(Kernel::Avx512bw);
    // The last two anchor bytes of a line; the first only where they pass, which is rare.
    const auto lastTwo = [&](__m512i line, __m512i next) BRASS_VANE_AVX512 {
        __m512i one, two;
        Shift(line, next, one, two);
        return _mm512_and_si512(LookUp(two, low2, high2, lowNibble),
                                LookUp(one, low1, high1, lowNibble));
    };
    std::size_t found = 0;
    const auto report = [&](std::size_t at, __m512i line, __m512i passed) BRASS_VANE_AVX512 {
        const __m512i hits = _mm512_and_si512(passed, LookUp(line, low0, high0, lowNibble));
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
    // A step reads up to q + 189 (the line after its two, for that line's first two
    // bytes); a block at q' < limit may read up to q' + 31.
    constexpr std::size_t kStep = 4 * kBlock;
    if (q + kStep + kBlock < limit) {
        __m512i line = Load(data + q - 2);
        for (; q + kStep + kBlock < limit; q += kStep) {
            _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead + 64), _MM_HINT_T0);
            const __m512i first = line;
            const __m512i second = Load(data + q + 62);
            line = Load(data + q + 126);
            const __m512i a = lastTwo(first, second), b = lastTwo(second, line);
            const __m512i either = _mm512_or_si512(a, b);
            if (_mm512_test_epi8_mask(either, either) == 0)
                continue;
            if (report(q, first, a) || report(q + 2 * kBlock, second, b))
                return found;
        }
    }
    // The last blocks, which the line after would overrun, the AVX2 way.
    if (q < limit)
        return NextNibbleCandidatesAvx2(data, q, limit, tables, bits);
    return q;
}

#undef BRASS_VANE_AVX512

}  // namespace brassvane::scan
