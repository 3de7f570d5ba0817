#include "game/scan/MultiScan.h"

namespace brassvane::scan {

const std::uint8_t* FindPatternPlain(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                     const ParsedPattern& pattern) {
    const std::size_t n = pattern.size();
    if (rangeLength == 0 || rangeLength < n)
        return nullptr;
    for (std::size_t i = 0; i + n <= rangeLength; ++i) {
        std::size_t j = 0;
        while (j < n && (pattern[j] == kWildcard || pattern[j] == rangeStart[i + j]))
            ++j;
        if (j == n)
            return rangeStart + i;
    }
    return nullptr;
}

std::size_t MultiScan::RunNibbleFilter(NibbleKernel next) {
    static_assert(kAnchorWidth == 3, "the kernel looks up three anchor bytes");
    constexpr std::size_t lead = kAnchorWidth - 1;  // anchor start to anchor end
    // Blocks are placed by where anchors end: the first reports the anchors that start at
    // 0 .. 31, and a block at q reads up to q + 31.
    const std::size_t limit = length_ >= kBlock ? length_ - kBlock + 1 : 0;
    alignas(32) std::uint8_t bits[kBlock];
    std::size_t q = lead;
    while (remaining_ > 0) {
        q = next(data_, q, limit, tables_, bits);
        if (q >= limit)
            return q - lead;  // the anchors that start from here end past it
        bool found = false;
        for (std::size_t lane = 0; lane < kBlock; ++lane) {
            for (std::uint8_t b = bits[lane]; b != 0; b &= static_cast<std::uint8_t>(b - 1)) {
                for (const Member& m : buckets_[static_cast<std::size_t>(__builtin_ctz(b))]) {
                    found = TryAt(m, q + lane - lead) || found;
                }
            }
        }
        if (found)
            BuildNibbleTables();
        q += kBlock;
    }
    return length_;
}

std::size_t MultiScan::RunKeyFilter(KeyKernel next) {
    const std::size_t limit = length_ >= kBlock ? length_ - kBlock + 1 : 0;
    std::size_t q = 0;
    while (remaining_ > 0) {
        std::uint32_t lanes = 0;
        q = next(data_, q, limit, keys_, keyCount_, &lanes);
        if (q >= limit)
            return q;
        bool found = false;
        for (; lanes != 0; lanes &= lanes - 1) {
            const std::size_t pos = q + static_cast<std::size_t>(__builtin_ctz(lanes));
            for (const Member& m : byKey_[data_[pos]])
                found = TryAt(m, pos) || found;
        }
        if (found)
            BuildKeyList();
        q += kBlock;
    }
    return length_;
}

Kernel BestKernel() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Kernel::Avx2 : Kernel::Sse2;
}

void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches) {
    if (kernel == Kernel::Avx2 && BestKernel() != Kernel::Avx2)
        kernel = Kernel::Sse2;
    MultiScan(kernel, rangeStart, rangeLength, patterns, matches).Run();
}

}  // namespace brassvane::scan
