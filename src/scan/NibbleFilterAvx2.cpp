// The nibble filter on AVX2: 32 positions a block, four blocks a step.
#include <immintrin.h>

#include "scan/Kernels.h"

namespace brassvane::scan {

namespace {

// Bucket bits of each of 32 bytes as byte k of an anchor: bit b of byte j is set when the
// byte's low and high nibbles both occur at anchor position k in bucket b.
__attribute__((target("avx2"), always_inline)) inline __m256i LookUp(const std::uint8_t* at,
                                                                     __m256i lowTable,
                                                                     __m256i highTable,
                                                                     __m256i lowNibble) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i low = _mm256_and_si256(bytes, lowNibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low),
                            _mm256_shuffle_epi8(highTable, high));
}

}  // namespace

// The last two anchor bytes are tested first, from loads at q' - 1 and q'; the first byte
// only where those pass, which is rare. The loop is bound by its vector instructions as a
// whole; the forms measured against it are in bench/NOTES.md.
__attribute__((target("avx2"), noinline)) std::size_t NextNibbleCandidatesAvx2(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    const auto table = [&](std::size_t i) __attribute__((target("avx2"), always_inline)) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.table[i]));
    };
    const __m256i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m256i low2 = table(4), high2 = table(5);
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const std::size_t ahead = PrefetchDistance(Kernel::Avx2);
    const auto lastTwo = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
        return _mm256_and_si256(LookUp(data + at, low2, high2, lowNibble),
                                LookUp(data + at - 1, low1, high1, lowNibble));
    };
    // Where the last two bytes pass, the first decides; such blocks are rare.
    const auto report = [&](std::size_t at, __m256i hits)
        __attribute__((target("avx2"), always_inline)) {
        hits = _mm256_and_si256(hits, LookUp(data + at - 2, low0, high0, lowNibble));
        if (_mm256_testz_si256(hits, hits))
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits), hits);
        return true;
    };
    // Four blocks a step while all fit: one test and one branch for 128 positions, and
    // the loop's own instructions shared by four blocks.
    for (; q + 3 * kBlock < limit; q += 4 * kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(data + q + ahead + 64), _MM_HINT_T0);
        const __m256i passed[4] = {lastTwo(q), lastTwo(q + kBlock), lastTwo(q + 2 * kBlock),
                                   lastTwo(q + 3 * kBlock)};
        const __m256i any = _mm256_or_si256(_mm256_or_si256(passed[0], passed[1]),
                                            _mm256_or_si256(passed[2], passed[3]));
        if (_mm256_testz_si256(any, any))
            continue;
        for (std::size_t i = 0; i < 4; ++i) {
            if (report(q + i * kBlock, passed[i]))
                return q + i * kBlock;
        }
    }
    for (; q < limit; q += kBlock) {
        if (report(q, lastTwo(q)))
            return q;
    }
    return q;
}

}  // namespace brassvane::scan
