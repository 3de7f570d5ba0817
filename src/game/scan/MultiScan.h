// The one-pass search for many patterns that FindPatterns runs: each pattern compiled
// and anchored, a filter planned for the chosen instruction set, candidates verified in
// address order. The filters' hot loops live in one file per instruction set.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "game/PatternScanKernel.h"
#include "game/PatternScanner.h"

namespace brassvane::scan {

constexpr std::size_t kBlock = 32;       // candidate positions per kernel step
constexpr std::size_t kAnchorWidth = 3;  // elements the nibble filter looks at
constexpr std::size_t kMaxBuckets = 8;   // one bit of a filter byte each
// How far ahead of the filter each kernel asks for the image, in the order of kKernels:
// far enough that memory keeps up with the filter, near enough to stay in the first-level
// cache. AVX-512BW, which reads whole lines, ran about 5 % faster at twice the distance on
// a Zen 5 (8 KiB ahead of 4 KiB, in 14 of 16 measurements); the others showed no clear
// gain. The benchmark measures other distances by changing them; nothing else does.
inline std::size_t prefetchDistances[] = {4096, 4096, 4096, 4096, 8192};
static_assert(std::size(prefetchDistances) == std::size(kKernels));
inline std::size_t& PrefetchDistance(Kernel kernel) {
    return prefetchDistances[static_cast<std::size_t>(kernel)];
}

inline double Frequency(std::uint8_t byte) {
    return kCodeByteFrequencyPpm[byte] / 1e6;
}

struct CompiledPattern {
    std::vector<std::uint8_t> value;  // the byte, 0 under a wildcard
    std::vector<std::uint8_t> mask;   // 0xFF where a byte is fixed, 0 under a wildcard
    std::size_t anchor = 0;           // first element of the nibble filter's window
    std::size_t keyOffset = 0;        // element the key filter's first byte stands at

    std::size_t Length() const { return value.size(); }
    bool Fixed(std::size_t i) const { return i < mask.size() && mask[i] != 0; }

    bool MatchesAt(const std::uint8_t* at) const {
        for (std::size_t j = 0; j < value.size(); ++j) {
            if ((at[j] & mask[j]) != value[j])
                return false;
        }
        return true;
    }
};

// A pattern waiting in the filter, with the element offset its candidates are reported at.
struct Member {
    std::uint32_t pattern;
    std::uint32_t offset;
};

// Filter tables of the nibble kernels: for each of the three anchor positions, a
// low-nibble and a high-nibble table of bucket bits, each 16 bytes repeated for every
// 128-bit lane of the widest registers; narrower kernels load the first 16 or 32.
struct alignas(64) NibbleTables {
    std::uint8_t table[2 * kAnchorWidth][64];
};

// The window of three elements to anchor a pattern on, chosen by how often machine code
// would pass the filter there: the nibble kernels test the window's last two elements
// first, and the first only where those pass, so the rarest adjacent pair at its end
// matters most. The lowest such window on a tie. Elements past the end of a short pattern
// count as wildcards.
std::size_t ChooseAnchor(const CompiledPattern& p);

// The hot loops. They live in small functions of their own, so that the compiler keeps
// the filter tables in registers (inlined into the big scan they were spilled to the
// stack).

// First block q' >= q (stepping by 32, q' < limit) in which an anchor may end; its bucket
// bits go to `bits`, byte j for the anchor that ends at q' + j, so starts at q' + j - 2.
// A block reads q' - 2 .. q' + 31.
using NibbleKernel = std::size_t (*)(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                     const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesSsse3(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                      const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                    const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                     const NibbleTables& tables, std::uint8_t* bits);
std::size_t NextNibbleCandidatesAvx512(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                       const NibbleTables& tables, std::uint8_t* bits);
// The hot loop of each kernel that filters by nibble tables (all but SSE2).
NibbleKernel NibbleKernelOf(Kernel kernel);

// The key filter on SSE2: keys of one byte, or of a byte and another one or two elements
// after it, each byte a compare over 16 positions.
struct alignas(16) KeyByte {
    std::uint8_t lanes[16];  // the byte, in every lane
};
// Elements after the first byte that a key may look at.
constexpr std::size_t kKeyReach = 2;
struct KeyList {
    // Each key's first byte and its second (its first again for a single byte): the single
    // bytes, then the pairs one apart, then two apart; ends[d] is where the keys at
    // distance d end.
    std::vector<KeyByte> first, second;
    std::size_t ends[kKeyReach + 1] = {};
};
// A key as planned: `second` stands `distance` elements after `first`; distance 0 for a
// single byte.
struct Key {
    std::uint8_t first = 0, second = 0;
    std::size_t distance = 0;
    auto operator<=>(const Key&) const = default;
};

// First block start q' >= q (stepping by 32, q' < limit) at which some key stands; the
// lanes where one's first byte stands go to `lanes`. Reads up to q' + 31 + kKeyReach.
using KeyKernel = std::size_t (*)(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                  const KeyList& keys, std::uint32_t* lanes);
std::size_t NextKeyCandidatesSse2(const std::uint8_t* data, std::size_t q, std::size_t limit,
                                  const KeyList& keys, std::uint32_t* lanes);

class MultiScan {
  public:
    MultiScan(Kernel kernel, const std::uint8_t* data, std::size_t length,
              std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches)
        : kernel_(kernel), data_(data), length_(length), matches_(matches) {
        std::fill(matches.begin(), matches.end(), nullptr);
        compiled_.resize(patterns.size());
        active_.assign(patterns.size(), false);
        for (std::uint32_t i = 0; i < patterns.size(); ++i)
            Admit(i, patterns[i]);
    }

    void Run() {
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

    // Run with two nibble kernels in turns over the start of the range, then the faster
    // (see KernelChoice); what was measured goes to `choice`.
    void RunRace(Kernel first, Kernel second, KernelChoice& choice, RaceClock& clock) {
        choice.kernel = first;
        if (remaining_ == 0) {
            choice.undecided = true;
            return;
        }
        PlanBuckets();
        FinishWithTail(RaceNibbleFilters(first, second, choice, clock));
    }

  private:
    // The last positions, too close to the end for a whole block: every pattern is tried.
    void FinishWithTail(std::size_t tailStart) {
        for (std::size_t pos = tailStart; pos < length_ && remaining_ > 0; ++pos) {
            for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
                if (active_[i])
                    TryAt(Member{i, OffsetOf(i)}, pos);
            }
        }
    }

    // Settles the patterns that need no search and queues the rest.
    void Admit(std::uint32_t index, const ParsedPattern& pattern) {
        if (length_ == 0 || pattern.size() > length_)
            return;
        CompiledPattern& p = compiled_[index];
        bool anyFixed = false;
        for (std::int32_t element : pattern) {
            if (element > 0xFF)
                return;  // no byte equals it: never matches
            const bool fixed = element != kWildcard;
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

    std::uint32_t OffsetOf(std::uint32_t index) const {
        const CompiledPattern& p = compiled_[index];
        return static_cast<std::uint32_t>(kernel_ == Kernel::Sse2 ? p.keyOffset : p.anchor);
    }

    // A candidate: the member's element `offset` would stand at `pos`. Verifies the whole
    // pattern there; the first verified position of a pattern is its lowest match, since
    // positions are visited in ascending order.
    bool TryAt(Member member, std::size_t pos) {
        if (!active_[member.pattern] || pos < member.offset)
            return false;
        const CompiledPattern& p = compiled_[member.pattern];
        const std::size_t start = pos - member.offset;
        if (start + p.Length() > length_ || !p.MatchesAt(data_ + start))
            return false;
        matches_[member.pattern] = data_ + start;
        active_[member.pattern] = false;
        --remaining_;
        return true;
    }

    // ---- nibble filter (AVX2) ----

    // The nibbles each anchor position accepts: a low and a high set per position.
    using NibbleSets = std::array<std::array<std::uint16_t, 2>, kAnchorWidth>;

    // Acceptance rate of a bucket's filter on machine code: the share of positions whose
    // three bytes pass all three nibble lookups.
    static double Acceptance(const NibbleSets& sets) {
        double rate = 1.0;
        for (const auto& [low, high] : sets) {
            if (low == 0xFFFF && high == 0xFFFF)
                continue;  // a wildcard passes everything
            double share = 0;
            for (unsigned h = high; h != 0; h &= h - 1) {
                for (unsigned l = low; l != 0; l &= l - 1) {
                    share += Frequency(
                        static_cast<std::uint8_t>(__builtin_ctz(h) << 4 | __builtin_ctz(l)));
                }
            }
            rate *= share;
        }
        return rate;
    }

    // The sets of two groups together: a wildcard's full sets absorb the rest.
    static NibbleSets Union(const NibbleSets& a, const NibbleSets& b) {
        NibbleSets both;
        for (std::size_t k = 0; k < kAnchorWidth; ++k) {
            for (std::size_t half = 0; half < 2; ++half)
                both[k][half] = static_cast<std::uint16_t>(a[k][half] | b[k][half]);
        }
        return both;
    }

    NibbleSets SetsOf(const std::vector<std::uint32_t>& patterns) const {
        NibbleSets sets{};
        for (std::uint32_t index : patterns) {
            const CompiledPattern& p = compiled_[index];
            for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                if (!p.Fixed(p.anchor + k)) {
                    sets[k] = {0xFFFF, 0xFFFF};
                } else {
                    const std::uint8_t byte = p.value[p.anchor + k];
                    sets[k][0] = static_cast<std::uint16_t>(sets[k][0] | 1u << (byte & 15));
                    sets[k][1] = static_cast<std::uint16_t>(sets[k][1] | 1u << (byte >> 4));
                }
            }
        }
        return sets;
    }

    // Groups the patterns into at most eight buckets: equal anchors share one, then the
    // pair whose merge raises the candidate rate least is merged until eight remain.
    void PlanBuckets() {
        // A group's sets and rate are computed when it forms and kept. A merge's sets are
        // the union of the two groups' sets, so weighing one needs no merged list.
        struct Group {
            std::vector<std::uint32_t> patterns;
            NibbleSets sets;
            double rate;
        };
        std::vector<Group> groups;
        for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
            if (!active_[i])
                continue;
            const auto sameAnchor = [&](const Group& g) {
                const CompiledPattern& a = compiled_[g.patterns.front()];
                const CompiledPattern& b = compiled_[i];
                for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                    const bool fa = a.Fixed(a.anchor + k), fb = b.Fixed(b.anchor + k);
                    if (fa != fb || (fa && a.value[a.anchor + k] != b.value[b.anchor + k])) {
                        return false;
                    }
                }
                return true;
            };
            auto it = std::find_if(groups.begin(), groups.end(), sameAnchor);
            if (it == groups.end()) {
                const NibbleSets sets = SetsOf({i});
                groups.push_back({{i}, sets, Acceptance(sets)});
            } else {
                it->patterns.push_back(i);  // the same anchor: the same sets and rate
            }
        }
        // Merging is greedy over pairs.
        while (groups.size() > kMaxBuckets) {
            std::size_t bestA = 0, bestB = 1;
            double bestIncrease = 0, bestRate = 0;
            bool first = true;
            for (std::size_t a = 0; a < groups.size(); ++a) {
                for (std::size_t b = a + 1; b < groups.size(); ++b) {
                    const double rate = Acceptance(Union(groups[a].sets, groups[b].sets));
                    const double increase = rate - groups[a].rate - groups[b].rate;
                    if (first || increase < bestIncrease) {
                        first = false;
                        bestIncrease = increase;
                        bestRate = rate;
                        bestA = a;
                        bestB = b;
                    }
                }
            }
            Group& kept = groups[bestA];
            const Group& merged = groups[bestB];
            kept.patterns.insert(kept.patterns.end(), merged.patterns.begin(),
                                 merged.patterns.end());
            kept.sets = Union(kept.sets, merged.sets);
            kept.rate = bestRate;
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bestB));
        }
        for (std::size_t b = 0; b < groups.size(); ++b) {
            for (std::uint32_t index : groups[b].patterns) {
                buckets_[b].push_back(
                    Member{index, static_cast<std::uint32_t>(compiled_[index].anchor)});
            }
        }
        BuildNibbleTables();
    }

    // Rebuilt whenever a pattern is found, so that its bucket stops producing candidates.
    void BuildNibbleTables() {
        tables_ = NibbleTables{};
        for (std::size_t b = 0; b < kMaxBuckets; ++b) {
            std::vector<std::uint32_t> live;
            for (const Member& m : buckets_[b]) {
                if (active_[m.pattern])
                    live.push_back(m.pattern);
            }
            if (live.empty())
                continue;
            const NibbleSets sets = SetsOf(live);
            const auto bit = static_cast<std::uint8_t>(1u << b);
            for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                for (int nibble = 0; nibble < 16; ++nibble) {
                    for (int half = 0; half < 2; ++half) {
                        if (sets[k][static_cast<std::size_t>(half)] >> nibble & 1) {
                            for (int lane = 0; lane < 4; ++lane) {
                                tables_.table[2 * k + static_cast<std::size_t>(half)]
                                             [nibble + 16 * lane] |= bit;
                            }
                        }
                    }
                }
            }
        }
    }

    // Where the blocks start: on the grid of 32 bytes of the address, which the kernels'
    // loads keep to (the AVX-512BW kernel reads whole lines), once the positions before
    // it are filtered. A module's code starts on a page, so without it every block would
    // start two bytes into a line.
    std::size_t StartBlocks(NibbleKernel next);
    // The nibble filter from its first block to the end; the tail's first position.
    std::size_t RunNibbleFilter(NibbleKernel next);
    std::size_t RaceNibbleFilters(Kernel first, Kernel second, KernelChoice& choice,
                                  RaceClock& clock);
    // Blocks from q while they start before `until`, verifying candidates; the next block.
    std::size_t FilterBlocks(NibbleKernel next, std::size_t q, std::size_t until);
    std::size_t NibbleLimit() const { return length_ >= kBlock ? length_ - kBlock + 1 : 0; }
    std::size_t RunKeyFilter(KeyKernel next);

    // ---- key filter (SSE2) ----

    // Chooses keys that between them cover every pattern, cheap to test and rarely
    // passed; candidates are looked up by their first byte.
    void PlanKeys();
    // Rebuilt whenever a pattern is found, so that a key no live pattern needs leaves.
    void BuildKeyList();

    Kernel kernel_;
    const std::uint8_t* data_;
    std::size_t length_;
    std::span<const std::uint8_t*> matches_;
    std::vector<CompiledPattern> compiled_;
    std::vector<bool> active_;
    std::size_t remaining_ = 0;

    std::array<std::vector<Member>, kMaxBuckets> buckets_;
    NibbleTables tables_{};

    std::array<std::vector<Member>, 256> byKey_;
    std::vector<std::pair<Key, std::vector<std::uint32_t>>> keyPlan_;  // each key's patterns
    KeyList keys_;
};

}  // namespace brassvane::scan
