// How fast the start-up binding scans a game-sized image: the thirteen patterns over
// 64 MiB of real x86-64 Windows machine code, each planted once in the last 8 KiB.
//
// Every figure is a ratio to the floor, one memchr pass over the image for a byte that
// does not occur in it, measured in the same round: each round times the floor and every
// kernel this processor can run, in a random order, so that a shared machine's moods
// touch all of them alike. Warm: the image as the last call left it in the caches. Cold:
// the image flushed from every cache before each call. The headline is the warm median of
// the kernel the library would choose. The planning of each scan is in its time.
//
// The code comes from the code sections of the Windows DLLs that Wine installs
// (BRASS_VANE_CODE_DIR overrides the folder). BRASS_VANE_SCAN_ROUNDS sets the rounds.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "game/GamePatterns.h"
#include "game/PatternScanKernel.h"
#include "game/PatternScanner.h"
#include "game/scan/MultiScan.h"

namespace {

using namespace brassvane;

constexpr std::size_t kImageSize = 64u << 20;
constexpr std::size_t kPlantedTail = 8u << 10;

template <typename T>
T Read(const std::vector<char>& file, std::size_t at) {
    T value{};
    if (at + sizeof value <= file.size())
        std::memcpy(&value, file.data() + at, sizeof value);
    return value;
}

// Appends the raw bytes of every code section of a 64-bit PE file.
void AppendCodeSections(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
        return;
    const auto nt = static_cast<std::size_t>(Read<std::int32_t>(file, 0x3C));
    if (Read<std::uint32_t>(file, nt) != 0x4550 || Read<std::uint16_t>(file, nt + 4) != 0x8664) {
        return;
    }
    const auto sections = Read<std::uint16_t>(file, nt + 6);
    const std::size_t table = nt + 24 + Read<std::uint16_t>(file, nt + 20);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t header = table + 40 * i;
        const auto rawSize = Read<std::uint32_t>(file, header + 16);
        const auto rawOffset = Read<std::uint32_t>(file, header + 20);
        if ((Read<std::uint32_t>(file, header + 36) & 0x20) == 0)
            continue;  // not code
        if (std::size_t{rawOffset} + rawSize > file.size())
            continue;
        out.insert(out.end(), file.begin() + rawOffset, file.begin() + rawOffset + rawSize);
    }
}

struct Workload {
    std::vector<std::uint8_t> image;
    std::vector<ParsedPattern> patterns;
    std::uint8_t absentByte = 0;
};

Workload& TheWorkload() {
    static Workload workload = [] {
        Workload w;
        const char* dir = std::getenv("BRASS_VANE_CODE_DIR");
        const std::filesystem::path folder =
            dir != nullptr ? dir : "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
        std::vector<std::filesystem::path> dlls;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".dll")
                dlls.push_back(entry.path());
        }
        std::sort(dlls.begin(), dlls.end());
        std::vector<std::uint8_t> code;
        for (const auto& dll : dlls) {
            AppendCodeSections(dll, code);
            if (code.size() >= kImageSize)
                break;
        }
        if (code.empty()) {
            std::fprintf(stderr, "no x86-64 code found in %s\n", folder.c_str());
            std::exit(1);
        }
        w.image.reserve(kImageSize);
        while (w.image.size() < kImageSize) {
            const std::size_t take = std::min(code.size(), kImageSize - w.image.size());
            w.image.insert(w.image.end(), code.begin(), code.begin() + static_cast<long>(take));
        }

        // The floor's byte: the rarest one that no pattern uses, made absent from the image.
        std::vector<bool> used(256, false);
        for (const PatternEntry& entry : kGamePatterns) {
            w.patterns.push_back(ParsePattern(entry.pattern));
            for (std::int32_t e : w.patterns.back()) {
                if (e >= 0)
                    used[static_cast<std::size_t>(e)] = true;
            }
        }
        int absent = -1;
        for (int b = 0; b < 256; ++b) {
            if (!used[static_cast<std::size_t>(b)] &&
                (absent < 0 ||
                 scan::kCodeByteFrequencyPpm[b] < scan::kCodeByteFrequencyPpm[absent])) {
                absent = b;
            }
        }
        w.absentByte = static_cast<std::uint8_t>(absent);
        std::replace(w.image.begin(), w.image.end(), w.absentByte,
                     static_cast<std::uint8_t>(w.absentByte ^ 0x01));

        std::mt19937 rng(64);
        std::size_t at = kImageSize - kPlantedTail;
        for (const ParsedPattern& pattern : w.patterns) {
            at += rng() % 32;
            for (std::int32_t e : pattern) {
                std::uint8_t byte = static_cast<std::uint8_t>(e >= 0 ? e : static_cast<int>(rng()));
                if (byte == w.absentByte)
                    byte ^= 0x01;
                w.image[at++] = byte;
            }
        }
        return w;
    }();
    return workload;
}

void CheckAgreement(scan::Kernel kernel) {
    Workload& w = TheWorkload();
    std::vector<const std::uint8_t*> ours(w.patterns.size());
    scan::FindPatternsWith(kernel, w.image.data(), static_cast<std::uint32_t>(w.image.size()),
                           w.patterns, ours);
    for (std::size_t i = 0; i < w.patterns.size(); ++i) {
        const std::uint8_t* plain = scan::FindPatternPlain(
            w.image.data(), static_cast<std::uint32_t>(w.image.size()), w.patterns[i]);
        if (plain != ours[i] || plain == nullptr) {
            std::fprintf(stderr, "%s, pattern %zu: results differ from the plain search\n",
                         scan::KernelName(kernel), i + 1);
            std::exit(1);
        }
    }
}

std::string ProcessorName() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

// Evicts the image from every level of cache.
void Flush(const std::vector<std::uint8_t>& image) {
    for (std::size_t at = 0; at < image.size(); at += 64)
        _mm_clflush(image.data() + at);
    _mm_mfence();
}

double Seconds(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
    double median, p10, p90;
};

Spread SpreadOf(std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    const auto at = [&ratios](double share) {
        return ratios[static_cast<std::size_t>(share * static_cast<double>(ratios.size() - 1))];
    };
    return {at(0.5), at(0.1), at(0.9)};
}

// Rounds of the floor and every kernel in a random order; per kernel, its time over the
// floor's in the same round.
std::map<scan::Kernel, std::vector<double>> Rounds(const std::vector<scan::Kernel>& kernels,
                                                   int rounds, bool cold, std::mt19937& random) {
    Workload& w = TheWorkload();
    const auto length = static_cast<std::uint32_t>(w.image.size());
    std::vector<const std::uint8_t*> matches(w.patterns.size());
    std::map<scan::Kernel, std::vector<double>> ratios;
    std::vector<int> order(kernels.size() + 1);  // -1: the floor
    for (int round = 0; round < rounds; ++round) {
        std::iota(order.begin(), order.end(), -1);
        std::shuffle(order.begin(), order.end(), random);
        double floor = 0;
        std::map<scan::Kernel, double> times;
        for (const int which : order) {
            if (cold)
                Flush(w.image);
            if (which < 0) {
                floor = Seconds([&] {
                    benchmark::DoNotOptimize(std::memchr(w.image.data(), w.absentByte, length));
                });
            } else {
                const scan::Kernel kernel = kernels[static_cast<std::size_t>(which)];
                times[kernel] = Seconds([&] {
                    scan::FindPatternsWith(kernel, w.image.data(), length, w.patterns, matches);
                    benchmark::DoNotOptimize(matches.data());
                });
            }
        }
        for (const auto& [kernel, time] : times)
            ratios[kernel].push_back(time / floor);
    }
    return ratios;
}

// The benchmark's one measurement: every round of both kinds, then the table.
void InterleavedRounds(benchmark::State& state) {
    const char* text = std::getenv("BRASS_VANE_SCAN_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 80;
    std::vector<scan::Kernel> kernels;
    for (const scan::Kernel kernel : scan::kKernels) {
        if (scan::Supported(kernel)) {
            CheckAgreement(kernel);
            kernels.push_back(kernel);
        }
    }
    std::mt19937 random(2026);
    std::map<scan::Kernel, std::vector<double>> warm, cold;
    for (auto _ : state) {
        warm = Rounds(kernels, rounds, false, random);
        cold = Rounds(kernels, std::max(1, rounds / 2), true, random);
    }
    const scan::Kernel best = scan::BestKernel();
    state.counters["headline"] = SpreadOf(warm[best]).median;

    std::printf("\nprocessor: %s\n", ProcessorName().c_str());
    std::printf("image: %zu MiB of Wine's x86-64 code, 13 patterns in the last 8 KiB\n",
                kImageSize >> 20);
    std::printf("%d warm and %d cold rounds; kernel time / floor time in the same round\n", rounds,
                std::max(1, rounds / 2));
    std::printf("%-10s %8s %15s %8s %15s\n", "kernel", "warm", "(p10-p90)", "cold", "(p10-p90)");
    for (const scan::Kernel kernel : kernels) {
        const Spread w = SpreadOf(warm[kernel]), c = SpreadOf(cold[kernel]);
        std::printf("%-10s %7.2fx  (%5.2f-%5.2f) %7.2fx  (%5.2f-%5.2f)\n", scan::KernelName(kernel),
                    w.median, w.p10, w.p90, c.median, c.p10, c.p90);
    }
    for (const scan::Kernel kernel : scan::kKernels) {
        if (!scan::Supported(kernel))
            std::printf("%-10s not measured: this processor cannot run it\n",
                        scan::KernelName(kernel));
    }
    std::printf("headline (%s, warm median): %.2fx the floor\n", scan::KernelName(best),
                SpreadOf(warm[best]).median);

    // How far ahead to prefetch: the chosen kernel, warm, at other distances.
    const std::size_t chosen = scan::prefetchDistance;
    std::printf("prefetch distance, %s, warm median:", scan::KernelName(best));
    for (const std::size_t distance : {0u, 1024u, 2048u, 4096u, 8192u, 16384u}) {
        scan::prefetchDistance = distance;
        std::printf("  %zu B %.2fx", distance,
                    SpreadOf(Rounds({best}, std::max(1, rounds / 2), false, random)[best]).median);
    }
    std::printf("\n");
    scan::prefetchDistance = chosen;
}

void PlainSearch(benchmark::State& state) {
    Workload& w = TheWorkload();
    for (auto _ : state) {
        for (const ParsedPattern& pattern : w.patterns) {
            benchmark::DoNotOptimize(scan::FindPatternPlain(
                w.image.data(), static_cast<std::uint32_t>(w.image.size()), pattern));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.image.size()));
}

}  // namespace

BENCHMARK(InterleavedRounds)->Iterations(1)->Unit(benchmark::kSecond);
// For scale: the plain search, one pattern after another, timed on its own.
BENCHMARK(PlainSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
