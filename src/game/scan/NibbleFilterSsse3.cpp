// The nibble filter on 16-byte registers, for processors without AVX2: each 32-position
// block in two halves, two blocks a step. One body, built twice: for SSSE3, and for AVX,
// whose three-operand encoding of the same instructions needs none of the register copies
// that SSSE3's two-operand forms cost (about a third of the loop's instructions).
#include <immintrin.h>

#include "game/scan/MultiScan.h"

namespace brassvane::scan {

namespace {

// Bucket bits of each of 16 bytes as byte k of an anchor (see the AVX2 kernel).
__attribute__((target("ssse3"), always_inline)) inline __m128i LookUp(const std::uint8_t* at,
                                                                      __m128i lowTable,
                                                                      __m128i highTable,
                                                                      __m128i lowNibble) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_and_si128(bytes, lowNibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble);
    return _mm_and_si128(_mm_shuffle_epi8(lowTable, low), _mm_shuffle_epi8(highTable, high));
}

bool Empty(__m128i bits) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF;
}

template <Kernel kKernel>
__attribute__((target("ssse3"), always_inline)) inline std::size_t NextNibbleCandidates128(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    // The tables hold each 16-byte table twice; the first copy is the one used here.
    const auto table = [&](std::size_t i) __attribute__((target("ssse3"), always_inline)) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(tables.table[i]));
    };
    const __m128i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m128i low2 = table(4), high2 = table(5);
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    const std::size_t ahead = PrefetchDistance(kKernel);
    const auto lastTwo = [&](std::size_t at) __attribute__((target("ssse3"), always_inline)) {
        return _mm_and_si128(LookUp(data + at, low2, high2, lowNibble),
                             LookUp(data + at - 1, low1, high1, lowNibble));
    };
    // A block's two halves where the last two bytes passed; the first byte decides.
    const auto report = [&](std::size_t at, __m128i a, __m128i b)
        __attribute__((target("ssse3"), always_inline)) {
        a = _mm_and_si128(a, LookUp(data + at - 2, low0, high0, lowNibble));
        b = _mm_and_si128(b, LookUp(data + at + 14, low0, high0, lowNibble));
        if (Empty(_mm_or_si128(a, b)))
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bits), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + 16), b);
        return true;
    };
    for (; q + kBlock < limit; q += 2 * kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
        const __m128i a = lastTwo(q), b = lastTwo(q + 16);
        const __m128i c = lastTwo(q + 32), d = lastTwo(q + 48);
        if (Empty(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))))
            continue;
        if (report(q, a, b))
            return q;
        if (report(q + kBlock, c, d))
            return q + kBlock;
    }
    for (; q < limit; q += kBlock) {
        if (report(q, lastTwo(q), lastTwo(q + 16)))
            return q;
    }
    return q;
}

}  // namespace

__attribute__((target("ssse3"), noinline)) std::size_t NextNibbleCandidatesSsse3(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    return NextNibbleCandidates128<Kernel::Ssse3>(data, q, limit, tables, bits);
}

__attribute__((target("avx"), noinline)) std::size_t NextNibbleCandidatesAvx(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    return NextNibbleCandidates128<Kernel::Avx>(data, q, limit, tables, bits);
}

}  // namespace brassvane::scan
