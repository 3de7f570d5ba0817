// The plan of a scan: where each pattern is anchored, and how the patterns share the filter
// a kernel runs. The nibble kernels look each anchor's three bytes up in tables of at most
// eight buckets; SSE2, which has no byte shuffle, compares key bytes instead. Both are
// weighed by how often machine code would pass them, from the shares of bytes and of byte
// pairs measured over Windows x64 code.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "scan/CodeFrequency.h"
#include "scan/MultiScan.h"

namespace brassvane::scan {

namespace {

double Frequency(std::uint8_t byte) {
    return kCodeByteFrequencyPpm[byte] / 1e6;
}

// A pair table with, for each first byte, where its pairs start: a lookup searches the
// few pairs of one first byte, not all of them, for the plan is made while the game waits.
struct PairTable {
    const PairShare* pairs;
    std::array<std::uint16_t, 257> starts;  // the pairs of first byte b: starts[b] to [b + 1]
    double rarest;                          // every pair not listed is rarer than this
};

template <std::size_t N>
constexpr PairTable Indexed(const PairShare (&pairs)[N]) {
    static_assert(N > 0 && N < 65536);
    PairTable table{pairs, {}, 0};
    std::uint32_t least = pairs[0].ppb;
    for (std::size_t i = 1; i < N; ++i) {
        if (pairs[i - 1].pair >= pairs[i].pair)
            throw "pair table not sorted by pair";  // fails the build
        least = std::min(least, pairs[i].ppb);
    }
    std::size_t at = 0;
    for (std::size_t first = 0; first <= 256; ++first) {
        while (at < N && static_cast<std::size_t>(pairs[at].pair >> 8) < first)
            ++at;
        table.starts[first] = static_cast<std::uint16_t>(at);
    }
    table.rarest = least / 1e9;
    return table;
}

constexpr PairTable kAdjacentPairs = Indexed(kAdjacentPairPpb);
constexpr PairTable kApartPairs = Indexed(kApartPairPpb);

// A pair's share of positions: listed, or else rarer than the rarest listed pair.
double PairFrequency(const PairTable& table, std::uint8_t first, std::uint8_t second) {
    const PairShare* const begin = table.pairs + table.starts[first];
    const PairShare* const end = table.pairs + table.starts[first + 1];
    const PairShare* found = std::lower_bound(
        begin, end, second,
        [](const PairShare& share, std::uint8_t wanted) { return (share.pair & 0xFF) < wanted; });
    if (found != end && (found->pair & 0xFF) == second)
        return found->ppb / 1e9;
    return std::min(table.rarest, Frequency(first) * Frequency(second));
}

// A verified candidate costs many times a step of the filter.
constexpr double kVerificationWeight = 16.0;

// The nibbles each anchor position accepts: a low and a high set per position.
using NibbleSets = std::array<std::array<std::uint16_t, 2>, kAnchorWidth>;

// Acceptance rate of a bucket's filter on machine code: the share of positions whose
// three bytes pass all three nibble lookups.
double Acceptance(const NibbleSets& sets) {
    double rate = 1.0;
    for (const auto& [low, high] : sets) {
        if (low == 0xFFFF && high == 0xFFFF)
            continue;  // a wildcard passes everything
        double share = 0;
        for (unsigned h = high; h != 0; h &= h - 1) {
            for (unsigned l = low; l != 0; l &= l - 1) {
                share +=
                    Frequency(static_cast<std::uint8_t>(__builtin_ctz(h) << 4 | __builtin_ctz(l)));
            }
        }
        rate *= share;
    }
    return rate;
}

// The sets of two groups together: a wildcard's full sets absorb the rest.
NibbleSets Union(const NibbleSets& a, const NibbleSets& b) {
    NibbleSets both;
    for (std::size_t k = 0; k < kAnchorWidth; ++k) {
        for (std::size_t half = 0; half < 2; ++half)
            both[k][half] = static_cast<std::uint16_t>(a[k][half] | b[k][half]);
    }
    return both;
}

// The sets of the anchors of these patterns.
NibbleSets SetsOf(const std::vector<CompiledPattern>& compiled,
                  const std::vector<std::uint32_t>& patterns) {
    NibbleSets sets{};
    for (std::uint32_t index : patterns) {
        const CompiledPattern& p = compiled[index];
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

// What one position a key lets through costs, in vector instructions of the filter: the
// filter stops, the candidate is looked up and verified, the filter starts again. Put
// high: fewer but commoner keys would lean more on how often the game's own code holds them.
constexpr double kKeyExitCost = 1000;

double KeyShare(const Key& key) {
    switch (key.distance) {
        case 0:
            return Frequency(key.first);
        case 1:
            return PairFrequency(kAdjacentPairs, key.first, key.second);
        default:
            return PairFrequency(kApartPairs, key.first, key.second);
    }
}

// A key of an uncovered pattern, and where its first byte stands there.
struct KeyOffer {
    Key key;
    std::uint32_t pattern;
    std::size_t at;
    auto operator<=>(const KeyOffer&) const = default;
};

}  // namespace

std::size_t ChooseAnchor(const CompiledPattern& p) {
    const std::size_t windows = p.Length() > kAnchorWidth ? p.Length() - kAnchorWidth + 1 : 1;
    std::size_t best = 0;
    double bestCost = 0;
    for (std::size_t a = 0; a < windows; ++a) {
        const bool fixed0 = p.Fixed(a), fixed1 = p.Fixed(a + 1), fixed2 = p.Fixed(a + 2);
        const std::uint8_t b0 = fixed0 ? p.value[a] : 0;
        const std::uint8_t b1 = fixed1 ? p.value[a + 1] : 0;
        const std::uint8_t b2 = fixed2 ? p.value[a + 2] : 0;
        // The share of positions that pass the first test (the last two elements)...
        double first = 1.0;
        if (fixed1 && fixed2) {
            first = PairFrequency(kAdjacentPairs, b1, b2);
        } else if (fixed1 || fixed2) {
            first = Frequency(fixed1 ? b1 : b2);
        }
        // ...and of those, the share the first element lets through to verification.
        double then = 1.0;
        if (fixed0 && fixed1) {
            then = std::min(1.0, PairFrequency(kAdjacentPairs, b0, b1) / Frequency(b1));
        } else if (fixed0 && fixed2) {
            then = std::min(1.0, PairFrequency(kApartPairs, b0, b2) / Frequency(b2));
        } else if (fixed0) {
            then = Frequency(b0);
        }
        const double cost = first + kVerificationWeight * first * then;
        if (a == 0 || cost < bestCost) {
            bestCost = cost;
            best = a;
        }
    }
    return best;
}

// Equal anchors share a bucket; then the pair of groups whose merge raises the candidate
// rate least is merged, until eight remain.
void MultiScan::PlanBuckets() {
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
            const NibbleSets sets = SetsOf(compiled_, {i});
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
        kept.patterns.insert(kept.patterns.end(), merged.patterns.begin(), merged.patterns.end());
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

void MultiScan::BuildNibbleTables() {
    tables_ = NibbleTables{};
    for (std::size_t b = 0; b < kMaxBuckets; ++b) {
        std::vector<std::uint32_t> live;
        for (const Member& m : buckets_[b]) {
            if (active_[m.pattern])
                live.push_back(m.pattern);
        }
        if (live.empty())
            continue;
        const NibbleSets sets = SetsOf(compiled_, live);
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

// Without a nibble lookup every key byte is a compare of its own, so keys must be few; and a lone
// byte, even one of the rarest, stands at one position in a few thousand, where a pair of a
// pattern's bytes is mostly many times rarer than either. Greedy weighted set cover weighs the two:
// the key with the least cost per newly covered pattern, where a key costs its instructions in a
// 16-byte step plus the positions it lets through.
void MultiScan::PlanKeys() {
    std::vector<bool> covered = active_;
    covered.flip();
    const auto cost = [](const Key& key) {
        const double instructions = key.distance == 0 ? 2 : 4;  // compares, and, or
        return instructions + 16 * KeyShare(key) * kKeyExitCost;
    };
    std::vector<KeyOffer> offers;
    for (;;) {
        offers.clear();
        for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
            const CompiledPattern& p = compiled_[i];
            for (std::size_t at = 0; at < p.Length() && !covered[i]; ++at) {
                for (std::size_t d = 0; d <= kKeyReach && p.Fixed(at); ++d) {
                    if (p.Fixed(at + d))
                        offers.push_back({Key{p.value[at], p.value[at + d], d}, i, at});
                }
            }
        }
        if (offers.empty())
            break;
        // Sorted, each key's patterns in a run, a pattern's lowest offset first and kept.
        std::sort(offers.begin(), offers.end());
        offers.erase(std::unique(offers.begin(), offers.end(),
                                 [](const KeyOffer& a, const KeyOffer& b) {
                                     return a.key == b.key && a.pattern == b.pattern;
                                 }),
                     offers.end());
        // The run of offers of the key with the least cost per pattern it covers.
        std::size_t best = 0, bestCount = 0;
        double bestCost = 0;
        for (std::size_t from = 0, to; from < offers.size(); from = to) {
            to = from;
            while (to < offers.size() && offers[to].key == offers[from].key)
                ++to;
            const double keyCost = cost(offers[from].key);
            if (bestCount == 0 || keyCost * static_cast<double>(bestCount) <
                                      bestCost * static_cast<double>(to - from)) {
                best = from, bestCount = to - from, bestCost = keyCost;
            }
        }
        const Key key = offers[best].key;
        std::vector<std::uint32_t> patterns;
        for (std::size_t k = best; k < best + bestCount; ++k) {
            const std::uint32_t i = offers[k].pattern;
            covered[i] = true;
            compiled_[i].keyOffset = offers[k].at;
            byKey_[key.first].push_back(Member{i, static_cast<std::uint32_t>(offers[k].at)});
            patterns.push_back(i);
        }
        keyPlan_.emplace_back(key, std::move(patterns));
    }
    BuildKeyList();
}

void MultiScan::BuildKeyList() {
    std::vector<Key> live;
    for (const auto& [key, patterns] : keyPlan_) {
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](std::uint32_t i) { return active_[i]; })) {
            live.push_back(key);
        }
    }
    std::sort(live.begin(), live.end(),
              [](const Key& a, const Key& b) { return a.distance < b.distance; });
    keys_ = KeyList{};
    const auto push = [](std::vector<KeyByte>& list, std::uint8_t byte) {
        std::memset(list.emplace_back().lanes, byte, sizeof(KeyByte));
    };
    for (const Key& key : live) {
        push(keys_.first, key.first);
        push(keys_.second, key.second);
        for (std::size_t d = key.distance; d <= kKeyReach; ++d)
            keys_.ends[d] = keys_.first.size();
    }
}

}  // namespace brassvane::scan
