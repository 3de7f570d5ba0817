// The hot loops of the pass: AVX2, built for it with a target attribute and run where the
// processor has it, and SSE2, which every x86-64 processor has.
#include <immintrin.h>

#include "scan/Kernels.h"

namespace brassvane::scan {

namespace {

// Bucket bits of each of 32 bytes as byte k of an anchor: a bucket's bit is set where the
// byte's low and its high nibble both occur at that byte of one of its anchors.
__attribute__((target("avx2"), always_inline)) inline __m256i LookUp(const std::uint8_t* at,
                                                                     __m256i lowTable,
                                                                     __m256i highTable) {
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i low = _mm256_and_si256(bytes, lowNibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low),
                            _mm256_shuffle_epi8(highTable, high));
}

}  // namespace

// The last two anchor bytes are tested first, the first byte only where those pass, which
// is rare; four blocks a step, so that one test and one branch serve 128 positions.
__attribute__((target("avx2"), noinline)) std::size_t NextCandidatesAvx2(const std::uint8_t* data,
                                                                         std::size_t q,
                                                                         std::size_t limit,
                                                                         const Filter& filter,
                                                                         std::uint8_t* bits) {
    const auto table = [&](std::size_t i) __attribute__((target("avx2"), always_inline)) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(filter.nibbles[i]));
    };
    const __m256i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m256i low2 = table(4), high2 = table(5);
    const auto lastTwo = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
        return _mm256_and_si256(LookUp(data + at, low2, high2), LookUp(data + at - 1, low1, high1));
    };
    const auto report = [&](std::size_t at, __m256i hits)
        __attribute__((target("avx2"), always_inline)) {
        hits = _mm256_and_si256(hits, LookUp(data + at - 2, low0, high0));
        if (_mm256_testz_si256(hits, hits))
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits), hits);
        return true;
    };
    for (; q + 3 * kBlock < limit; q += 4 * kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(data + q + kPrefetchAhead + 64), _MM_HINT_T0);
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

// Two bytes of each anchor compared at every position, 32 at a time, each key loaded once
// for both halves of a block; the anchor's other byte is left to the verification.
__attribute__((noinline)) std::size_t NextCandidatesSse2(const std::uint8_t* data, std::size_t q,
                                                         std::size_t limit, const Filter& filter,
                                                         std::uint8_t* bits) {
    const auto load = [data](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    };
    const auto row = [](const std::uint8_t* bytes) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    for (; q < limit; q += kBlock) {
        _mm_prefetch(reinterpret_cast<const char*>(data + q + kPrefetchAhead), _MM_HINT_T0);
        // Each half's bytes at each anchor position, for anchors that end in it.
        const __m128i a[kWindow] = {load(q - 2), load(q - 1), load(q)};
        const __m128i b[kWindow] = {load(q + 14), load(q + 15), load(q + 16)};
        __m128i hitsA = _mm_setzero_si128(), hitsB = _mm_setzero_si128();
        for (const Filter::Key& key : filter.keys) {
            const __m128i first = row(key.first), second = row(key.second),
                          bucket = row(key.bucket);
            hitsA = _mm_or_si128(
                hitsA,
                _mm_and_si128(bucket, _mm_and_si128(_mm_cmpeq_epi8(a[key.firstAt], first),
                                                    _mm_cmpeq_epi8(a[key.secondAt], second))));
            hitsB = _mm_or_si128(
                hitsB,
                _mm_and_si128(bucket, _mm_and_si128(_mm_cmpeq_epi8(b[key.firstAt], first),
                                                    _mm_cmpeq_epi8(b[key.secondAt], second))));
        }
        const __m128i none = _mm_cmpeq_epi8(_mm_or_si128(hitsA, hitsB), _mm_setzero_si128());
        if (_mm_movemask_epi8(none) != 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bits), hitsA);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + 16), hitsB);
            return q;
        }
    }
    return q;
}

}  // namespace brassvane::scan
