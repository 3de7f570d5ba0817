// How fast the start-up binding scans a game-sized image: the thirteen patterns over
// 64 MiB of real x86-64 Windows machine code, each planted once in the last 8 KiB.
//
// Three figures from one run: the plain byte-by-byte search (one pattern after another),
// ours (all patterns in one pass), and the floor, a single memchr pass over the image for
// a byte that does not occur in it. The headline is ours / floor.
//
// The code comes from the code sections of the Windows DLLs that Wine installs
// (BRASS_VANE_CODE_DIR overrides the folder).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game/GamePatterns.h"
#include "game/PatternScanKernel.h"
#include "game/PatternScanner.h"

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
            std::fprintf(stderr, "pattern %zu: results differ from the plain search\n", i + 1);
            std::exit(1);
        }
    }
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

void Ours(benchmark::State& state, scan::Kernel kernel) {
    Workload& w = TheWorkload();
    CheckAgreement(kernel);
    std::vector<const std::uint8_t*> matches(w.patterns.size());
    for (auto _ : state) {
        scan::FindPatternsWith(kernel, w.image.data(), static_cast<std::uint32_t>(w.image.size()),
                               w.patterns, matches);
        benchmark::DoNotOptimize(matches.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.image.size()));
}

void MemchrFloor(benchmark::State& state) {
    Workload& w = TheWorkload();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(w.image.data(), w.absentByte, w.image.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.image.size()));
}

// Collects each benchmark's real time per iteration for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    const scan::Kernel best = scan::BestKernel();
    benchmark::RegisterBenchmark("floor: memchr of an absent byte", MemchrFloor)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours, SSE2", Ours, scan::Kernel::Sse2)
        ->Unit(benchmark::kMillisecond);
    if (best == scan::Kernel::Avx2) {
        benchmark::RegisterBenchmark("ours, AVX2", Ours, scan::Kernel::Avx2)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("plain byte-by-byte search", PlainSearch)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.times;
    const auto floor = t.find("floor: memchr of an absent byte");
    if (floor == t.end())
        return 0;
    std::printf("\nimage: %zu MiB of Wine's x86-64 code, 13 patterns in the last 8 KiB\n",
                kImageSize >> 20);
    std::printf("floor: %.2f ms\n", floor->second);
    for (const auto& [name, time] : t) {
        if (name == floor->first)
            continue;
        std::printf("%-28s %9.2f ms  = %7.2f x floor\n", name.c_str(), time, time / floor->second);
    }
    const auto headline = t.find(best == scan::Kernel::Avx2 ? "ours, AVX2" : "ours, SSE2");
    if (headline != t.end()) {
        std::printf("headline (ours on this processor / floor): %.2f\n",
                    headline->second / floor->second);
    }
    return 0;
}
