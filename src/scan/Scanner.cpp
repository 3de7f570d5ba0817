// How the scanner finds many patterns in one pass over a range.
//
// - The plan: each pattern is anchored on three consecutive bytes, chosen where machine
//   code holds them least often (CodeFrequency.h) and shared by patterns alike. Each anchor
//   has a bucket, and the buckets are merged, the pair that lets the fewest more positions
//   through first, until at most eight remain: one bit of a byte each.
// - The pass: a kernel's hot loop (Kernels.cpp) runs over blocks of 32 positions and stops
//   only at a block where some bucket's anchor may end. There every pattern of that bucket
//   is verified against its whole pattern. Candidates come in ascending order, so a
//   pattern's first verified position is its lowest match, and it leaves the filter. The
//   last positions, too close to the end for a whole block, are tried one by one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "scan/CodeFrequency.h"
#include "scan/Kernels.h"
#include "scan/PatternScanner.h"

namespace brassvane {
namespace {

using scan::Filter;
using scan::kBlock;
using scan::kMaxBuckets;
using scan::kWindow;

bool FixedAt(PatternView pattern, std::size_t i) {
    return i < pattern.size() && pattern[i].fixed;
}

// The share of positions in machine code that hold a byte, or a pair of adjacent bytes.
double ByteShare(std::uint8_t byte) {
    return scan::kByteSharePpm[byte] / 1e6;
}

// The common pairs sorted by pair, each with its rank, for lookups.
constexpr auto kPairRanks = [] {
    std::array<std::pair<std::uint16_t, std::uint16_t>, std::size(scan::kCommonPairs)> ranks{};
    for (std::size_t rank = 0; rank < ranks.size(); ++rank)
        ranks[rank] = {scan::kCommonPairs[rank], static_cast<std::uint16_t>(rank + 1)};
    std::sort(ranks.begin(), ranks.end());
    return ranks;
}();

double PairShare(std::uint8_t first, std::uint8_t second) {
    const auto pair = static_cast<std::uint16_t>(first << 8 | second);
    const auto found = std::lower_bound(kPairRanks.begin(), kPairRanks.end(),
                                        std::pair<std::uint16_t, std::uint16_t>{pair, 0});
    const auto share = [](double rank) {
        return scan::kPairShareAtRankOne * std::pow(rank, -scan::kPairShareExponent);
    };
    if (found != kPairRanks.end() && found->first == pair)
        return share(found->second);
    return std::min(share(kPairRanks.size()), ByteShare(first) * ByteShare(second));
}

// Three consecutive bytes of a pattern as one number: their values, and which are fixed.
// Two patterns with equal windows share them as an anchor.
using Window = std::uint32_t;

Window WindowAt(PatternView pattern, std::size_t at) {
    Window window = 0;
    for (std::size_t k = 0; k < kWindow; ++k) {
        if (FixedAt(pattern, at + k))
            window |= Window{pattern[at + k].value} << 8 * k | 1u << (24 + k);
    }
    return window;
}
bool Fixed(Window window, std::size_t k) {
    return (window >> (24 + k) & 1) != 0;
}
std::uint8_t ByteOf(Window window, std::size_t k) {
    return static_cast<std::uint8_t>(window >> 8 * k);
}

// A candidate that passes the whole filter is verified against its patterns, which costs
// about as much as sixteen steps of the filter.
constexpr double kVerificationWeight = 16.0;

// What a window costs as an anchor, for each position of machine code: the kernels test
// its last two bytes first, then the first where those pass, and every position that
// passes all three is verified.
double Cost(Window window) {
    const auto share = [&](std::size_t k) {
        return Fixed(window, k) ? ByteShare(ByteOf(window, k)) : 1.0;
    };
    const auto pair = [&](std::size_t k) {
        return Fixed(window, k) && Fixed(window, k + 1)
                   ? PairShare(ByteOf(window, k), ByteOf(window, k + 1))
                   : share(k) * share(k + 1);
    };
    const double lastTwo = pair(1);
    // All three as a chain: the first pair's share of the middle byte's positions.
    const double all = lastTwo * std::min(1.0, pair(0) / share(1));
    return lastTwo + kVerificationWeight * all;
}

// The nibbles a bucket accepts at each byte of its anchors: a set of low and of high ones.
using NibbleSets = std::array<std::array<std::uint16_t, 2>, kWindow>;

// An anchor window, and the patterns it anchors.
struct Anchor {
    Window window;
    std::vector<std::size_t> patterns;
};
// Anchors that share a bit of the filter.
using Bucket = std::vector<Anchor>;

NibbleSets SetsOf(const Bucket& bucket) {
    NibbleSets sets{};
    for (const auto& [window, patterns] : bucket) {
        for (std::size_t k = 0; k < kWindow; ++k) {
            const std::uint8_t byte = ByteOf(window, k);
            sets[k][0] |= static_cast<std::uint16_t>(Fixed(window, k) ? 1u << (byte & 15) : 0xFFFF);
            sets[k][1] |= static_cast<std::uint16_t>(Fixed(window, k) ? 1u << (byte >> 4) : 0xFFFF);
        }
    }
    return sets;
}

// The share of positions in machine code whose three bytes pass all of `sets`.
double Acceptance(const NibbleSets& sets) {
    double rate = 1.0;
    for (const auto& [low, high] : sets) {
        double share = 0;
        for (unsigned h = high; h != 0; h &= h - 1) {
            for (unsigned l = low; l != 0; l &= l - 1)
                share +=
                    ByteShare(static_cast<std::uint8_t>(__builtin_ctz(h) << 4 | __builtin_ctz(l)));
        }
        rate *= share;
    }
    return rate;
}

// One range's pass, for the patterns `found` does not hold yet.
class Pass {
  public:
    Pass(ScanRange range, std::size_t rangeIndex, std::span<const PatternView> patterns,
         std::span<PatternMatch> found)
        : data_(range.start),
          length_(range.length),
          range_(rangeIndex),
          patterns_(patterns),
          found_(found),
          anchors_(patterns.size()),
          open_(patterns.size()) {
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const PatternView pattern = patterns[i];
            if (found[i].address != nullptr || length_ == 0 || pattern.size() > length_)
                continue;
            if (std::none_of(pattern.begin(), pattern.end(), [](auto b) { return b.fixed; })) {
                found[i] = {data_, range_};  // wildcards alone match at the start
                continue;
            }
            open_[i] = true;
            ++remaining_;
        }
    }

    void Run(ScanKernel kernel) {
        if (remaining_ == 0)
            return;
        Plan();
        const scan::Kernel next =
            kernel == ScanKernel::Avx2 ? scan::NextCandidatesAvx2 : scan::NextCandidatesSse2;
        constexpr std::size_t lead = kWindow - 1;  // from an anchor's first byte to its last
        const std::size_t limit = length_ >= kBlock ? length_ - kBlock + 1 : 0;
        std::size_t q = lead;
        alignas(32) std::uint8_t bits[kBlock];
        while (remaining_ > 0 && q < limit) {
            q = next(data_, q, limit, filter_, bits);
            if (q >= limit)
                break;
            bool anyFound = false;
            for (std::size_t lane = 0; lane < kBlock; ++lane) {
                for (unsigned b = bits[lane]; b != 0; b &= b - 1) {
                    for (const Anchor& anchor :
                         buckets_[static_cast<std::size_t>(__builtin_ctz(b))]) {
                        for (const std::size_t i : anchor.patterns)
                            anyFound = TryAt(i, q + lane - lead) || anyFound;
                    }
                }
            }
            if (anyFound)
                BuildFilter();
            q += kBlock;
        }
        // The anchors that start from here on were in no block: every open pattern is tried.
        for (std::size_t start = q - lead; start < length_ && remaining_ > 0; ++start) {
            for (std::size_t i = 0; i < patterns_.size(); ++i)
                TryAt(i, start);
        }
    }

  private:
    // A candidate of pattern i: its anchor would start at `anchorStart`.
    bool TryAt(std::size_t i, std::size_t anchorStart) {
        if (!open_[i] || anchorStart < anchors_[i])
            return false;
        const std::size_t start = anchorStart - anchors_[i];
        if (start + patterns_[i].size() > length_ || !PatternMatchesAt(data_ + start, patterns_[i]))
            return false;
        found_[i] = {data_ + start, range_};
        open_[i] = false;
        --remaining_;
        return true;
    }

    // The anchors, chosen greedily: the window with the least cost for each pattern it
    // would anchor (patterns alike, such as the game's four menu openers, share one), until
    // every pattern has one. Then the buckets: the two whose merge lets the fewest more
    // positions through are merged, until eight remain.
    void Plan() {
        struct Offer {
            Window window;
            std::size_t pattern, at;
            auto operator<=>(const Offer&) const = default;
        };
        std::vector<Offer> offers;
        for (std::size_t i = 0; i < patterns_.size(); ++i) {
            // Bytes past the end of a short pattern count as wildcards.
            const std::size_t size = patterns_[i].size();
            for (std::size_t at = 0; open_[i] && at < std::max(size, kWindow) - kWindow + 1; ++at) {
                const Window window = WindowAt(patterns_[i], at);
                if (window >> 24 != 0)  // a window of wildcards alone would pass everything
                    offers.push_back({window, i, at});
            }
        }
        // Each window's offers in a run, each pattern's lowest only.
        std::sort(offers.begin(), offers.end());
        offers.erase(std::unique(offers.begin(), offers.end(),
                                 [](const Offer& a, const Offer& b) {
                                     return a.window == b.window && a.pattern == b.pattern;
                                 }),
                     offers.end());
        struct Run {
            double cost;
            std::size_t from, to;
        };
        std::vector<Run> runs;
        for (std::size_t from = 0, to = 0; from < offers.size(); from = to) {
            while (to < offers.size() && offers[to].window == offers[from].window)
                ++to;
            runs.push_back({Cost(offers[from].window), from, to});
        }
        std::vector<bool> anchored(patterns_.size());
        std::vector<Bucket> buckets;
        for (;;) {
            const Run* best = nullptr;
            std::size_t bestCount = 0;
            for (const Run& run : runs) {
                const auto count = static_cast<std::size_t>(
                    std::count_if(offers.begin() + static_cast<std::ptrdiff_t>(run.from),
                                  offers.begin() + static_cast<std::ptrdiff_t>(run.to),
                                  [&](const Offer& offer) { return !anchored[offer.pattern]; }));
                if (count > 0 && (best == nullptr || run.cost * static_cast<double>(bestCount) <
                                                         best->cost * static_cast<double>(count))) {
                    best = &run;
                    bestCount = count;
                }
            }
            if (best == nullptr)
                break;
            Anchor& anchor =
                buckets.emplace_back().emplace_back(Anchor{offers[best->from].window, {}});
            for (std::size_t k = best->from; k < best->to; ++k) {
                if (!anchored[offers[k].pattern]) {
                    anchored[offers[k].pattern] = true;
                    anchors_[offers[k].pattern] = offers[k].at;
                    anchor.patterns.push_back(offers[k].pattern);
                }
            }
        }
        while (buckets.size() > kMaxBuckets) {
            std::size_t keep = 0, merge = 1;
            double leastMore = 0;
            for (std::size_t a = 0; a < buckets.size(); ++a) {
                for (std::size_t b = a + 1; b < buckets.size(); ++b) {
                    Bucket both = buckets[a];
                    both.insert(both.end(), buckets[b].begin(), buckets[b].end());
                    const double more = Acceptance(SetsOf(both)) - Acceptance(SetsOf(buckets[a])) -
                                        Acceptance(SetsOf(buckets[b]));
                    if ((a == 0 && b == 1) || more < leastMore)
                        keep = a, merge = b, leastMore = more;
                }
            }
            buckets[keep].insert(buckets[keep].end(), buckets[merge].begin(), buckets[merge].end());
            buckets.erase(buckets.begin() + static_cast<std::ptrdiff_t>(merge));
        }
        std::move(buckets.begin(), buckets.end(), buckets_.begin());
        BuildFilter();
    }

    // Both forms of the filter, from the anchors of the patterns still open.
    void BuildFilter() {
        std::memset(filter_.nibbles, 0, sizeof filter_.nibbles);
        filter_.keys.clear();
        for (std::size_t b = 0; b < kMaxBuckets; ++b) {
            const auto bit = static_cast<std::uint8_t>(1u << b);
            Bucket open;
            for (const Anchor& anchor : buckets_[b]) {
                const auto& anchored = anchor.patterns;
                if (std::none_of(anchored.begin(), anchored.end(),
                                 [&](auto i) { return open_[i]; }))
                    continue;
                const Window window = anchor.window;
                open.push_back({window, {}});
                // Its last two fixed bytes, or its one.
                Filter::Key& key = filter_.keys.emplace_back();
                for (std::size_t k = 0; k < kWindow; ++k) {
                    if (Fixed(window, k)) {
                        key.firstAt = key.secondAt == kWindow ? k : key.secondAt;
                        key.secondAt = k;
                    }
                }
                std::memset(key.first, ByteOf(window, key.firstAt), 16);
                std::memset(key.second, ByteOf(window, key.secondAt), 16);
                std::memset(key.bucket, bit, 16);
            }
            const NibbleSets sets = SetsOf(open);
            for (std::size_t k = 0; k < kWindow && !open.empty(); ++k) {
                for (std::size_t half = 0; half < 2; ++half) {
                    for (std::size_t nibble = 0; nibble < 16; ++nibble) {
                        if (sets[k][half] >> nibble & 1) {
                            filter_.nibbles[2 * k + half][nibble] |= bit;
                            filter_.nibbles[2 * k + half][nibble + 16] |= bit;
                        }
                    }
                }
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t length_;
    std::size_t range_;
    std::span<const PatternView> patterns_;
    std::span<PatternMatch> found_;
    std::vector<std::size_t> anchors_;  // where each pattern's anchor starts
    std::vector<bool> open_;            // still looked for in this range
    std::size_t remaining_ = 0;
    std::array<Bucket, kMaxBuckets> buckets_;
    Filter filter_{};
};

}  // namespace

const char* ScanKernelName(ScanKernel kernel) {
    return kernel == ScanKernel::Avx2 ? "AVX2" : "SSE2";
}

ScanKernel ChosenScanKernel() {
    // The compiler's runtime reads CPUID, and sets AVX2 only where the system saves the
    // registers it uses (XGETBV).
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ScanKernel::Avx2 : ScanKernel::Sse2;
}

std::vector<PatternMatch> FindPatterns(std::span<const ScanRange> ranges,
                                       std::span<const PatternView> patterns, ScanKernel kernel) {
    if (kernel == ScanKernel::Avx2 && ChosenScanKernel() != ScanKernel::Avx2)
        kernel = ScanKernel::Sse2;
    std::vector<PatternMatch> found(patterns.size());
    for (std::size_t range = 0; range < ranges.size(); ++range)
        Pass(ranges[range], range, patterns, found).Run(kernel);
    return found;
}

const std::uint8_t* FindPatternPlain(ScanRange range, PatternView pattern) {
    const std::size_t n = pattern.size();
    if (range.length == 0 || range.length < n)
        return nullptr;
    for (std::size_t i = 0; i + n <= range.length; ++i) {
        if (PatternMatchesAt(range.start + i, pattern))
            return range.start + i;
    }
    return nullptr;
}

}  // namespace brassvane
