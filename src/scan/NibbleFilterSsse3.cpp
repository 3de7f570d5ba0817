// The nibble filter on 16-byte registers, for processors without AVX2: each 32-position
// block in two halves, two blocks a step. One body, built twice: for SSSE3, and for AVX,
// whose three-operand encoding of the same instructions needs none of the register copies
// that SSSE3's two-operand forms cost (about a third of the loop's instructions).
//
// Each 16 bytes are loaded and split into nibbles once, and looked up in the tables of
// both the middle and the last anchor byte. An anchor's middle byte stands one before its
// last, so the middle byte's bits are shifted in by one byte (palignr, the previous 16
// bytes' last first) rather than looked up again from a load one byte back. That saves
// splitting a second load into nibbles (two ands and a shift) for one shuffle more.
#include <immintrin.h>

#include "scan/Kernels.h"

namespace brassvane::scan {

namespace {

// The low and the high nibble of each of 16 bytes.
struct Nibbles {
    __m128i low, high;
};
__attribute__((target("ssse3"), always_inline)) inline Nibbles Split(const std::uint8_t* at,
                                                                     __m128i lowNibble) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return {_mm_and_si128(bytes, lowNibble), _mm_and_si128(_mm_srli_epi16(bytes, 4), lowNibble)};
}

// Bucket bits of each of 16 bytes as byte k of an anchor (see the AVX2 kernel).
__attribute__((target("ssse3"), always_inline)) inline __m128i LookUp(Nibbles nibbles,
                                                                      __m128i lowTable,
                                                                      __m128i highTable) {
    return _mm_and_si128(_mm_shuffle_epi8(lowTable, nibbles.low),
                         _mm_shuffle_epi8(highTable, nibbles.high));
}
__attribute__((target("ssse3"), always_inline)) inline __m128i LookUp(const std::uint8_t* at,
                                                                      __m128i lowTable,
                                                                      __m128i highTable,
                                                                      __m128i lowNibble) {
    return LookUp(Split(at, lowNibble), lowTable, highTable);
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
    if (q >= limit)
        return q;  // no block, and nothing of the data to read
    // The middle byte's bits of the byte before q, as the last of 16.
    __m128i middleBefore = _mm_slli_si128(LookUp(data + q - 1, low1, high1, lowNibble), 15);
    // Where the last two bytes pass in the 16 positions from `at`, which must follow the
    // previous call's 16.
    const auto lastTwo = [&](std::size_t at) __attribute__((target("ssse3"), always_inline)) {
        const Nibbles nibbles = Split(data + at, lowNibble);
        const __m128i last = LookUp(nibbles, low2, high2);
        const __m128i middle = LookUp(nibbles, low1, high1);
        const __m128i passed = _mm_and_si128(last, _mm_alignr_epi8(middle, middleBefore, 15));
        middleBefore = middle;
        return passed;
    };
    // The same for any 16 positions, the middle byte looked up from a load one byte back.
    const auto lastTwoAt = [&](std::size_t at) __attribute__((target("ssse3"), always_inline)) {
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
        // In this order: each call follows the one before. The rare passing block is
        // looked up again for the report rather than its results kept.
        __m128i any = lastTwo(q);
        any = _mm_or_si128(any, lastTwo(q + 16));
        any = _mm_or_si128(any, lastTwo(q + 32));
        any = _mm_or_si128(any, lastTwo(q + 48));
        if (Empty(any))
            continue;
        if (report(q, lastTwoAt(q), lastTwoAt(q + 16)))
            return q;
        if (report(q + kBlock, lastTwoAt(q + 32), lastTwoAt(q + 48)))
            return q + kBlock;
    }
    for (; q < limit; q += kBlock) {
        const __m128i a = lastTwo(q);
        const __m128i b = lastTwo(q + 16);
        if (report(q, a, b))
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
