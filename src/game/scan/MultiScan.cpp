#include "game/scan/MultiScan.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <optional>

#include "log/Log.h"

#include "game/scan/CodePairFrequency.h"

namespace brassvane::scan {

namespace {

// A pair table with, for each first byte, where its pairs start: a lookup searches the
// few pairs of one first byte, not all of them. Planning looks up about a thousand pairs
// while the game waits, and the whole-table search was a third of the planning's time.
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
        case Kernel::Sse2:
            break;
    }
    return nullptr;
}

std::size_t MultiScan::StartBlocks(NibbleKernel next) {
    constexpr std::size_t lead = kAnchorWidth - 1;
    const std::size_t limit = NibbleLimit();
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data_) + lead;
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
    return q >= NibbleLimit() ? q - (kAnchorWidth - 1) : length_;
}

std::size_t MultiScan::RaceNibbleFilters(Kernel first, Kernel second, KernelChoice& choice,
                                         RaceClock& clock) {
    constexpr std::size_t lead = kAnchorWidth - 1;
    const std::size_t limit = NibbleLimit();
    const Kernel names[2] = {first, second};
    const NibbleKernel kernels[2] = {NibbleKernelOf(first), NibbleKernelOf(second)};
    std::uint64_t turns[2][kRaceTurns] = {};
    std::size_t q = StartBlocks(kernels[0]);
    // Turns in the order A B B A, A B B A, ...: a drift of the clock or of the code's
    // density over the range weighs on both alike.
    int turn = 0;
    for (; turn < 2 * kRaceTurns && q < limit && remaining_ > 0; ++turn) {
        const int who = (turn + turn / 2) % 2;
        const std::size_t until = std::min(limit, q + kRaceSegmentBytes);
        const std::uint64_t start = clock.Ticks(names[who]);
        q = FilterBlocks(kernels[who], q, until);
        turns[who][turn / 2] = clock.Ticks(names[who]) - start;
    }
    choice.kernel = first;
    if (turn < 2 * kRaceTurns) {
        choice.undecided = true;
        q = FilterBlocks(kernels[0], q, limit);  // too short to tell
        return q >= limit ? q - lead : length_;
    }
    // Each kernel's median turn: a turn takes a few microseconds, and one that an
    // interrupt or the other core's work fell into took several times as long, which in
    // a sum outweighed a lead of a fifth.
    const auto median = [](std::uint64_t(&each)[kRaceTurns]) {
        std::nth_element(each, each + kRaceTurns / 2, each + kRaceTurns);
        return each[kRaceTurns / 2];
    };
    const std::uint64_t ticks[2] = {median(turns[0]), median(turns[1])};
    choice.measured = true;
    choice.racedBytes = 2 * kRaceTurns * kRaceSegmentBytes;
    choice.firstTicks = ticks[0];
    choice.secondTicks = ticks[1];

    // The rest goes to the faster, but the slower keeps one turn in kWatchEvery: which one
    // is faster can change while the scan runs (on a shared machine it did, both ways),
    // and the scan follows it. Each of the slower's turns is weighed against the faster's
    // turn just before it, over the neighbouring code: turns far apart differ more by the
    // code they cover than by kernel, and weighing the two by their separate averages
    // tossed the scan from one to the other several times a scan, to the slower as often
    // as not. `behind` is how far the slower trails, a running average of the logarithm of
    // the pairs' ratios that starts from the race; below minus a tenth, the two swap. A
    // pair's say is bounded: an interrupt in the faster's turn made one pair look like a
    // lead of several times and handed the rest of the scan to the slower; bounded, it
    // takes some five pairs in a row to swap from a lead of a quarter.
    int current = ticks[1] < ticks[0] ? 1 : 0;
    double behind = std::log(static_cast<double>(std::max(ticks[1 - current], std::uint64_t{1})) /
                             static_cast<double>(std::max(ticks[current], std::uint64_t{1})));
    double lastTurn = 0;                 // the current kernel's time per byte on its last turn
    const double most = std::log(1.25);  // the largest lead one pair may show
    for (std::size_t segment = 1; q < limit && remaining_ > 0; ++segment) {
        const bool watch = segment % kWatchEvery == 0 && lastTurn > 0;
        const std::size_t from = q;
        const std::size_t until = std::min(limit, q + kRaceSegmentBytes);
        const int who = watch ? 1 - current : current;
        const std::uint64_t start = clock.Ticks(names[who]);
        q = FilterBlocks(kernels[who], q, until);
        const std::uint64_t took = clock.Ticks(names[who]) - start;
        if (q <= from)
            continue;
        // A clock that did not move would make the ratio's logarithm infinite.
        const double perByte =
            static_cast<double>(std::max<std::uint64_t>(took, 1)) / static_cast<double>(q - from);
        if (!watch) {
            lastTurn = perByte;
            continue;
        }
        behind = 0.75 * behind + 0.25 * std::clamp(std::log(perByte / lastTurn), -most, most);
        if (behind < std::log(0.9)) {
            current = 1 - current;
            behind = -behind;
            lastTurn = perByte;
            ++choice.switches;
        }
    }
    choice.kernel = current == 0 ? first : second;
    return q >= limit ? q - lead : length_;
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
    return q;
}

namespace {

// What one position a key lets through costs, in vector instructions of the filter: the
// filter stops, the candidate is looked up and verified, the filter starts again. Put
// high: at a third of it the plan takes fewer but commoner keys, which scanned no faster
// on the code measured and would lean more on how often the game's own code holds them.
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

std::size_t MultiScan::RunKeyFilter(KeyKernel next) {
    // A block reads kKeyReach bytes past its last position.
    constexpr std::size_t reach = kBlock + kKeyReach;
    const std::size_t limit = length_ >= reach ? length_ - reach + 1 : 0;
    std::size_t q = 0;
    while (remaining_ > 0) {
        std::uint32_t lanes = 0;
        q = next(data_, q, limit, keys_, &lanes);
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

namespace {

// What this processor offers, read once: CPUID for the instructions, XGETBV for whether the
// system saves the registers they use (a processor may have AVX-512 the system leaves off).
struct Features {
    bool ssse3 = false, avx = false, avx2 = false, avx512bw = false;
};

std::uint64_t EnabledRegisterState() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t{high} << 32 | low;
}

Features ReadFeatures() {
    Features features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return features;
    features.ssse3 = (c & bit_SSSE3) != 0;
    const bool osSaves = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
    if (!osSaves)
        return features;
    const std::uint64_t state = EnabledRegisterState();
    const bool ymm = (state & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = (state & 0xE6) == 0xE6;  // and the AVX-512 opmask and upper registers
    features.avx = ymm && features.ssse3;
    if (__get_cpuid_max(0, nullptr) < 7)
        return features;
    __cpuid_count(7, 0, a, b, c, d);
    features.avx2 = ymm && (b & bit_AVX2) != 0;
    features.avx512bw = zmm && features.avx2 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
    return features;
}

const Features& ProcessorFeatures() {
    static const Features features = ReadFeatures();
    return features;
}

}  // namespace

const char* KernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Sse2:
            return "SSE2";
        case Kernel::Ssse3:
            return "SSSE3";
        case Kernel::Avx:
            return "AVX";
        case Kernel::Avx2:
            return "AVX2";
        case Kernel::Avx512bw:
            return "AVX-512BW";
    }
    return "?";
}

bool Supported(Kernel kernel) {
    const Features& features = ProcessorFeatures();
    switch (kernel) {
        case Kernel::Sse2:
            return true;
        case Kernel::Ssse3:
            return features.ssse3;
        case Kernel::Avx:
            return features.avx;
        case Kernel::Avx2:
            return features.avx2;
        case Kernel::Avx512bw:
            return features.avx512bw;
    }
    return false;
}

Kernel WidestKernel() {
    Kernel widest = Kernel::Sse2;
    for (const Kernel kernel : kKernels) {
        if (Supported(kernel))
            widest = kernel;
    }
    return widest;
}

RaceClock& TimeStampCounter() {
    struct Tsc final : RaceClock {
        std::uint64_t Ticks(Kernel) override { return __rdtsc(); }
    };
    static Tsc tsc;
    return tsc;
}

KernelChoice FindPatternsRacing(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                std::span<const ParsedPattern> patterns,
                                std::span<const std::uint8_t*> matches, RaceClock& clock) {
    KernelChoice choice;
    choice.kernel = WidestKernel();
    if (!Supported(Kernel::Avx512bw)) {
        FindPatternsWith(choice.kernel, rangeStart, rangeLength, patterns, matches);
        return choice;
    }
    MultiScan(Kernel::Avx512bw, rangeStart, rangeLength, patterns, matches)
        .RunRace(Kernel::Avx2, Kernel::Avx512bw, choice, clock);
    return choice;
}

namespace {

std::mutex choiceLock;
std::optional<KernelChoice> chosen;
std::optional<KernelChoice> undecided;  // the first race that ended before it could tell

}  // namespace

KernelChoice KernelChosen() {
    const std::scoped_lock guard(choiceLock);
    if (chosen)
        return *chosen;
    if (undecided)
        return *undecided;
    KernelChoice widest;
    widest.kernel = WidestKernel();
    return widest;
}

void FindPatternsChoosing(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                          std::span<const ParsedPattern> patterns,
                          std::span<const std::uint8_t*> matches) {
    std::optional<Kernel> decided;
    {
        const std::scoped_lock guard(choiceLock);
        if (chosen)
            decided = chosen->kernel;
    }
    if (decided) {
        FindPatternsWith(*decided, rangeStart, rangeLength, patterns, matches);
        return;
    }
    const KernelChoice choice = FindPatternsRacing(rangeStart, rangeLength, patterns, matches);
    // Without AVX-512BW there is nothing to weigh: the widest is the fastest. With it, a
    // range too short for the race leaves the choice to a longer one.
    const std::scoped_lock guard(choiceLock);
    if (!chosen && (choice.measured || !Supported(Kernel::Avx512bw)))
        chosen = choice;
    else if (!chosen && !undecided && choice.undecided)
        undecided = choice;
}

std::string DescribeKernelChoice(const KernelChoice& choice) {
    if (choice.undecided) {
        return Format(
            "%s, with AVX-512BW in turns of %zu KiB where the range was long enough: "
            "the scan ended before the race between the two could decide which is "
            "faster",
            KernelName(choice.kernel), kRaceSegmentBytes >> 10);
    }
    if (!choice.measured) {
        return Format("%s, the widest filter this processor has", KernelName(choice.kernel));
    }
    return Format(
        "%s, the faster at the end of the scan (in turns over its first %zu KiB, the median "
        "turn: AVX2 %llu, AVX-512BW %llu ticks; the lead changed hands %u times after)",
        KernelName(choice.kernel), choice.racedBytes >> 10,
        static_cast<unsigned long long>(choice.firstTicks),
        static_cast<unsigned long long>(choice.secondTicks), choice.switches);
}

void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches) {
    if (!Supported(kernel))
        kernel = WidestKernel();
    MultiScan(kernel, rangeStart, rangeLength, patterns, matches).Run();
}

}  // namespace brassvane::scan
