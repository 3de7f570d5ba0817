/*
 * Finds the lowest match of many byte patterns, wildcards allowed, in one walk over a range. Admit
 * settles what needs no search and queues the rest; Run then plans a filter, lets a kernel skip
 * blocks without candidates, and tries the final positions one at a time. Both stages verify
 * through TryAt, which clears active_ and lowers remaining_ together, so the loops can stop once
 * remaining_ is zero. The plan has to come before the filter, which reads the tables or keys it
 * builds.
 */
#include "scan/MultiScan.h"

#include <algorithm>

namespace brassvane::scan {

void MultiScan::Run() {
    if (remaining_ == 0)
        return;
    // SSE2 has no byte shuffle for nibble tables: it filters by key bytes instead.
    if (kernel_ == Kernel::Sse2) {
        PlanKeys();
        FinishWithTail(RunKeyFilter(NextKeyCandidatesSse2));
    } else {
        PlanBuckets();
        FinishWithTail(RunNibbleFilter(NibbleKernelOf(kernel_)));
    }
}

void MultiScan::Admit(std::uint32_t index, const ParsedPattern& pattern) {
    if (length_ == 0 || pattern.size() > length_)
        return;
    CompiledPattern& p = compiled_[index];
    bool anyFixed = false;
    for (std::int32_t element : pattern) {
        // Returning here leaves the pattern inactive and uncounted, so TryAt never compares the
        // half-filled entry and its match stays the null the constructor wrote.
        if (element > 0xFF)
            return;  // no byte equals it: never matches
        const bool fixed = element != kWildcard;
        // MatchesAt masks the image byte before comparing, so a wildcard needs 0 in both lists.
        p.value.push_back(fixed ? static_cast<std::uint8_t>(element) : 0);
        p.mask.push_back(fixed ? 0xFF : 0);
        anyFixed = anyFixed || fixed;
    }
    if (!anyFixed) {  // only wildcards, or nothing at all: matches at the start
        matches_[index] = data_;
        return;
    }
    p.anchor = ChooseAnchor(p);
    active_[index] = true;
    ++remaining_;
}

std::uint32_t MultiScan::OffsetOf(std::uint32_t index) const {
    const CompiledPattern& p = compiled_[index];
    return static_cast<std::uint32_t>(kernel_ == Kernel::Sse2 ? p.keyOffset : p.anchor);
}

bool MultiScan::TryAt(Member member, std::size_t pos) {
    // The offset test keeps the unsigned subtraction below from wrapping: offset 5 at position 3
    // would start before the range.
    if (!active_[member.pattern] || pos < member.offset)
        return false;
    const CompiledPattern& p = compiled_[member.pattern];
    const std::size_t start = pos - member.offset;
    // The length test must come first, since MatchesAt reads the pattern's whole length unchecked.
    if (start + p.Length() > length_ || !p.MatchesAt(data_ + start))
        return false;
    matches_[member.pattern] = data_ + start;
    active_[member.pattern] = false;
    --remaining_;
    return true;
}

std::size_t MultiScan::StartBlocks(NibbleKernel next) {
    constexpr std::size_t lead = kAnchorWidth - 1;
    const std::size_t limit = NibbleLimit();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data_) + lead;
    // With data_ on a 32-byte boundary, first % 32 is 2 and the grid starts at 2 + 30 = 32. The
    // outer remainder turns a full 32 into 0 when position 2 is already on the grid.
    const std::size_t onGrid = lead + ((kBlock - first % kBlock) % kBlock);
    if (onGrid == lead || onGrid >= limit)
        return lead;
    // The block at the range's first anchor end covers every position before the grid
    // (and some after it, which the grid's first block looks at again: a pattern found
    // there is no longer searched for, and one not found is not found twice).
    FilterBlocks(next, lead, lead + 1);
    return onGrid;
}

std::size_t MultiScan::RunNibbleFilter(NibbleKernel next) {
    const std::size_t q = FilterBlocks(next, StartBlocks(next), NibbleLimit());
    // For an aligned range of 100 bytes the limit is 69: blocks start at 2, 32 and 64, the filter
    // stops at 96, and the tail begins at 94, where an anchor ending at 96 starts.
    return TailStart(q);
}

std::size_t MultiScan::FilterBlocks(NibbleKernel next, std::size_t q, std::size_t until) {
    static_assert(kAnchorWidth == 3, "the kernel looks up three anchor bytes");
    constexpr std::size_t lead = kAnchorWidth - 1;  // anchor start to anchor end
    alignas(32) std::uint8_t bits[kBlock];
    while (remaining_ > 0) {
        q = next(data_, q, until, tables_, bits);
        if (q >= until)
            return q;
        bool found = false;
        for (std::size_t lane = 0; lane < kBlock; ++lane) {
            // Takes the set bits from the lowest up: 0b00100100 visits buckets 2 and 5.
            for (std::uint8_t b = bits[lane]; b != 0; b &= static_cast<std::uint8_t>(b - 1)) {
                for (const Member& m : buckets_[static_cast<std::size_t>(__builtin_ctz(b))]) {
                    // TryAt stands first so that it still runs once found is true.
                    found = TryAt(m, q + lane - lead) || found;
                }
            }
        }
        if (found)
            BuildNibbleTables();
        // Without this step a block whose candidates all fail would be reported again forever.
        q += kBlock;
    }
    return q;
}

std::size_t MultiScan::RunKeyFilter(KeyKernel next) {
    // A block reads kKeyReach bytes past its last position.
    constexpr std::size_t reach = kBlock + kKeyReach;
    // A range shorter than one read gives limit 0, so the kernel stops at once and the tail covers
    // everything.
    const std::size_t limit = length_ >= reach ? length_ - reach + 1 : 0;
    std::size_t q = 0;
    while (remaining_ > 0) {
        std::uint32_t lanes = 0;
        q = next(data_, q, limit, keys_, &lanes);
        if (q >= limit)
            return q;
        bool found = false;
        // Lanes 0x28 give q + 3, then q + 5, each the place of a key's first byte.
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

// Positions here are where the element at OffsetOf stands, not where the pattern begins: with
// offset 4, position 94 tests a start of 90.
void MultiScan::FinishWithTail(std::size_t tailStart) {
    for (std::size_t pos = tailStart; pos < length_ && remaining_ > 0; ++pos) {
        for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
            if (active_[i])
                TryAt(Member{i, OffsetOf(i)}, pos);
        }
    }
}

NibbleKernel NibbleKernelOf(Kernel kernel) {
    switch (kernel) {
        case Kernel::Ssse3:
            return NextNibbleCandidatesSsse3;
        case Kernel::Avx:
            return NextNibbleCandidatesAvx;
        case Kernel::Avx2:
            return NextNibbleCandidatesAvx2;
        case Kernel::Avx512bw:
            return NextNibbleCandidatesAvx512;
        // Run branches on Sse2 before calling this, as the key kernel has another signature, so it
        // does not call the null.
        case Kernel::Sse2:
            break;
    }
    return nullptr;
}

// matches needs at least as many entries as patterns, since both share one index.
void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches) {
    if (!Supported(kernel))
        kernel = WidestKernel();
    MultiScan(kernel, rangeStart, rangeLength, patterns, matches).Run();
}

const std::uint8_t* FindPatternPlain(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                     const ParsedPattern& pattern) {
    const std::size_t n = pattern.size();
    if (rangeLength == 0 || rangeLength < n)
        return nullptr;
    // With 10 bytes and n = 3 the last start tried is 7. An empty pattern matches at rangeStart,
    // as in Admit.
    for (std::size_t i = 0; i + n <= rangeLength; ++i) {
        std::size_t j = 0;
        while (j < n && (pattern[j] == kWildcard || pattern[j] == rangeStart[i + j]))
            ++j;
        if (j == n)
            return rangeStart + i;
    }
    return nullptr;
}

}  // namespace brassvane::scan
