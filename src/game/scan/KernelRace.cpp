// The choice between AVX2 and AVX-512BW, made while the scan runs. Up to AVX2 the later
// tier is never the slower (a sharper filter, the same one in fewer instructions, or twice
// the bytes an instruction), but whether AVX-512BW beats AVX2 depends on the processor
// (some run 512-bit work in two halves, some slow down for it), on the code (how often the
// filter stops) and, on a shared machine, on the moment. So where both can run:
//
// - The race: the first range long enough is scanned by the two in turns, 128 KiB at a
//   time over its first 4 MiB, in the order A B B A, and the one with the shorter median
//   turn scans the rest of it.
// - The watch: the slower keeps one turn in sixteen, weighed against the faster's turn
//   just before it, in case the lead changes hands; whichever leads at the end scans every
//   range after, for the rest of the process.
// - A range that ends, or whose patterns are all found, before the race has run its
//   course decides nothing: the next range races again.
//
// The race is part of the scan, so it costs only the slower kernel's turns. What it
// measured is told in the binding's log (DescribeKernelChoice).
#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "game/scan/MultiScan.h"
#include "log/Log.h"

namespace brassvane::scan {

void MultiScan::RunRace(Kernel first, Kernel second, KernelChoice& choice, RaceClock& clock) {
    choice.kernel = first;
    if (remaining_ == 0) {
        choice.undecided = true;
        return;
    }
    PlanBuckets();
    FinishWithTail(RaceNibbleFilters(first, second, choice, clock));
}

std::size_t MultiScan::RaceNibbleFilters(Kernel first, Kernel second, KernelChoice& choice,
                                         RaceClock& clock) {
    const std::size_t limit = NibbleLimit();
    const Kernel names[2] = {first, second};
    const NibbleKernel kernels[2] = {NibbleKernelOf(first), NibbleKernelOf(second)};
    std::uint64_t turns[2][kRaceTurns] = {};
    std::size_t q = StartBlocks(kernels[0]);
    // One turn: kernel `who` filters the next segment from q; the ticks it took.
    const auto timedTurn = [&](int who) {
        const std::size_t until = std::min(limit, q + kRaceSegmentBytes);
        const std::uint64_t start = clock.Ticks(names[who]);
        q = FilterBlocks(kernels[who], q, until);
        return clock.Ticks(names[who]) - start;
    };
    // Turns in the order A B B A, A B B A, ...: a drift of the clock or of the code's
    // density over the range weighs on both alike.
    int turn = 0;
    for (; turn < 2 * kRaceTurns && q < limit && remaining_ > 0; ++turn) {
        const int who = (turn + turn / 2) % 2;
        turns[who][turn / 2] = timedTurn(who);
    }
    choice.kernel = first;
    if (turn < 2 * kRaceTurns) {
        choice.undecided = true;
        return TailStart(FilterBlocks(kernels[0], q, limit));  // too short to tell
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
        const std::uint64_t took = timedTurn(watch ? 1 - current : current);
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
    return TailStart(q);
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

}  // namespace brassvane::scan
