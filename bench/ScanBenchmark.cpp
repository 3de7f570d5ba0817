// How fast the start-up binding scans a game-sized image: the thirteen patterns over
// 64 MiB of real x86-64 Windows machine code, each planted once in the last 8 KiB.
//
// Every figure is a ratio to the floor, one memchr pass over the image for a byte that
// does not occur in it, measured in the same round: each round times the floor and every
// kernel this processor can run, in a random order, so that a shared machine's moods
// touch all of them alike. Warm: the image as the last call left it in the caches. Cold:
// the image flushed from every cache before each call. The headline is the warm median of
// the kernel the library runs. The planning of each scan is in its time.
//
// Two images, each measured on its own: the code sections of the Windows DLLs that Wine
// installs, built by MinGW (BRASS_VANE_CODE_DIR overrides the folder), and of a library
// built by Microsoft's compiler and linker, as the game is (BRASS_VANE_MSVC_CODE_DIR,
// build/msvc-code by default; scripts/fetch-msvc-code.sh image fetches it). The table of
// byte shares the anchors are chosen by comes from neither. BRASS_VANE_SCAN_ROUNDS sets the
// rounds.
#include <benchmark/benchmark.h>

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ProcessorName.h"
#include "game/GamePatterns.h"
#include "scan/PatternScanner.h"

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

// Page-aligned storage, as a module's code starts on a page: a vector's own storage starts
// where the allocator puts it (16 bytes past a line with glibc), and where the lines fall
// decides how many of the kernels' loads cross one.
template <typename T>
struct PageAligned {
    using value_type = T;
    PageAligned() = default;
    template <typename U>
    PageAligned(const PageAligned<U>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{4096}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{4096}); }
    friend bool operator==(const PageAligned&, const PageAligned&) { return true; }
};
using Image = std::vector<std::uint8_t, PageAligned<std::uint8_t>>;

struct Workload {
    std::string name;
    Image image;
    std::vector<PatternView> patterns;
    std::uint8_t absentByte = 0;
};

// 64 MiB of the code of every DLL in `folder` (in name order, repeated as need be), with
// the patterns planted near the end; empty when the folder holds no x86-64 code.
Workload Load(const std::string& name, const std::filesystem::path& folder) {
    Workload w;
    w.name = name;
    std::vector<std::filesystem::path> dlls;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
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
    if (code.empty())
        return w;
    w.image.reserve(kImageSize);
    while (w.image.size() < kImageSize) {
        const std::size_t take = std::min(code.size(), kImageSize - w.image.size());
        w.image.insert(w.image.end(), code.begin(), code.begin() + static_cast<long>(take));
    }

    // The floor's byte: the image's rarest that no pattern uses, made absent from it.
    std::vector<bool> used(256, false);
    for (const PatternEntry& entry : kGamePatterns) {
        w.patterns.push_back(entry.pattern);
        for (const PatternByte& byte : entry.pattern)
            used[byte.value] = used[byte.value] || byte.fixed;
    }
    std::vector<std::size_t> counts(256);
    for (const std::uint8_t byte : w.image)
        ++counts[byte];
    int absent = -1;
    for (int b = 0; b < 256; ++b) {
        const auto at = static_cast<std::size_t>(b);
        if (!used[at] && (absent < 0 || counts[at] < counts[static_cast<std::size_t>(absent)]))
            absent = b;
    }
    w.absentByte = static_cast<std::uint8_t>(absent);
    std::replace(w.image.begin(), w.image.end(), w.absentByte,
                 static_cast<std::uint8_t>(w.absentByte ^ 0x01));

    std::mt19937 rng(64);
    std::size_t at = kImageSize - kPlantedTail;
    for (const PatternView pattern : w.patterns) {
        at += rng() % 32;
        for (const PatternByte& e : pattern) {
            std::uint8_t byte = e.fixed ? e.value : static_cast<std::uint8_t>(rng());
            if (byte == w.absentByte)
                byte ^= 0x01;
            w.image[at++] = byte;
        }
    }
    return w;
}

std::string Folder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : fallback;
}

// The images: Wine's DLLs, built by MinGW, and code built by Microsoft's compiler and
// linker, as the game is (scripts/fetch-msvc-code.sh image fetches it).
std::vector<Workload>& Workloads() {
    static std::vector<Workload> workloads = [] {
        std::vector<Workload> all;
        all.push_back(
            Load("Wine's DLLs (MinGW-built)",
                 Folder("BRASS_VANE_CODE_DIR", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")));
        all.push_back(Load("DuckDB (built by Microsoft's compiler)",
                           Folder("BRASS_VANE_MSVC_CODE_DIR", "build/msvc-code")));
        return all;
    }();
    return workloads;
}

ScanRange WholeImage(const Workload& w) {
    return {w.image.data(), static_cast<std::uint32_t>(w.image.size())};
}

void CheckAgreement(const Workload& w, ScanKernel kernel) {
    const ScanRange range = WholeImage(w);
    const std::vector<PatternMatch> ours = FindPatterns({&range, 1}, w.patterns, kernel);
    for (std::size_t i = 0; i < w.patterns.size(); ++i) {
        const std::uint8_t* plain = FindPatternPlain(range, w.patterns[i]);
        if (plain != ours[i].address || plain == nullptr) {
            std::fprintf(stderr, "%s, %s, pattern %zu: results differ from the plain search\n",
                         w.name.c_str(), ScanKernelName(kernel), i + 1);
            std::exit(1);
        }
    }
}

// Evicts the image from every level of cache.
void Flush(const Image& image) {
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

// Something timed against the floor: a kernel's scan of the image.
using Subject = std::function<void()>;

Subject Scanning(const Workload& w, ScanKernel kernel) {
    return [&w, kernel] {
        const ScanRange range = WholeImage(w);
        benchmark::DoNotOptimize(FindPatterns({&range, 1}, w.patterns, kernel).data());
    };
}

// Rounds of the floor and every subject in a random order; per subject, its time over the
// floor's in the same round.
std::vector<std::vector<double>> Rounds(const Workload& w, const std::vector<Subject>& subjects,
                                        int rounds, bool cold, std::mt19937& random,
                                        std::vector<double>* floors = nullptr) {
    const auto length = static_cast<std::uint32_t>(w.image.size());
    std::vector<std::vector<double>> ratios(subjects.size());
    std::vector<int> order(subjects.size() + 1);  // -1: the floor
    std::vector<double> times(subjects.size());
    for (int round = 0; round < rounds; ++round) {
        std::iota(order.begin(), order.end(), -1);
        std::shuffle(order.begin(), order.end(), random);
        double floor = 0;
        for (const int which : order) {
            if (cold)
                Flush(w.image);
            if (which < 0) {
                floor = Seconds([&] {
                    benchmark::DoNotOptimize(std::memchr(w.image.data(), w.absentByte, length));
                });
            } else {
                times[static_cast<std::size_t>(which)] =
                    Seconds(subjects[static_cast<std::size_t>(which)]);
            }
        }
        for (std::size_t i = 0; i < subjects.size(); ++i)
            ratios[i].push_back(times[i] / floor);
        if (floors != nullptr)
            floors->push_back(floor);
    }
    return ratios;
}

// One image: every round of both kinds, then its table, the chosen kernel marked.
void MeasureImage(const Workload& w, const std::vector<ScanKernel>& kernels, int rounds,
                  std::mt19937& random, benchmark::State& state) {
    std::vector<Subject> scans;
    for (const ScanKernel kernel : kernels)
        scans.push_back(Scanning(w, kernel));
    std::vector<double> floors;
    const auto warm = Rounds(w, scans, rounds, false, random, &floors);
    const auto cold = Rounds(w, scans, std::max(1, rounds / 2), true, random);
    const ScanKernel chosen = ChosenScanKernel();

    std::printf("\nimage: %zu MiB of %s, 13 patterns in the last 8 KiB\n", kImageSize >> 20,
                w.name.c_str());
    std::printf("floor (memchr of an absent byte, warm): median %.2f ms\n",
                SpreadOf(floors).median * 1e3);
    std::printf("%d warm and %d cold rounds; kernel time / floor time in the same round\n", rounds,
                std::max(1, rounds / 2));
    std::printf("  %-10s %8s %15s %8s %15s\n", "kernel", "warm", "(p10-p90)", "cold", "(p10-p90)");
    double headline = 0;
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        const Spread wa = SpreadOf(warm[k]), co = SpreadOf(cold[k]);
        if (kernels[k] == chosen)
            headline = wa.median;
        std::printf("%s %-10s %7.2fx  (%5.2f-%5.2f) %7.2fx  (%5.2f-%5.2f)\n",
                    kernels[k] == chosen ? "*" : " ", ScanKernelName(kernels[k]), wa.median, wa.p10,
                    wa.p90, co.median, co.p10, co.p90);
    }
    std::printf("headline (%s, the kernel the library runs here, warm median): %.2fx the floor\n",
                ScanKernelName(chosen), headline);
    state.counters["headline " + w.name.substr(0, w.name.find(' '))] = headline;
}

// The benchmark's one measurement: each image in turn.
void InterleavedRounds(benchmark::State& state) {
    const char* text = std::getenv("BRASS_VANE_SCAN_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 80;
    std::printf("\nprocessor: %s\n", bench::ProcessorName().c_str());
    std::mt19937 random(2026);
    for (auto _ : state) {
        for (const Workload& w : Workloads()) {
            if (w.image.empty()) {
                std::printf("\nimage: %s: not measured, no code found (see scripts/bench.sh)\n",
                            w.name.c_str());
                continue;
            }
            std::vector<ScanKernel> kernels;
            for (const ScanKernel kernel : kScanKernels) {
                if (kernel == ScanKernel::Sse2 || ChosenScanKernel() == kernel) {
                    CheckAgreement(w, kernel);
                    kernels.push_back(kernel);
                }
            }
            MeasureImage(w, kernels, rounds, random, state);
        }
    }
}

void PlainSearch(benchmark::State& state) {
    const Workload& w = Workloads().front();
    for (auto _ : state) {
        for (const PatternView pattern : w.patterns)
            benchmark::DoNotOptimize(FindPatternPlain(WholeImage(w), pattern));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(w.image.size()));
}

}  // namespace

BENCHMARK(InterleavedRounds)->Iterations(1)->Unit(benchmark::kSecond);
// For scale: the plain search, one pattern after another, timed on its own.
BENCHMARK(PlainSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
