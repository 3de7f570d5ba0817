// How long brassvane-check takes to check a program of 64 MiB of real code in which every
// place stands, against reading the same file once into memory: each round reads the file
// and checks it, in a random order, so that the machine's moods touch both alike; the
// file is warm in the system's cache. Then the search for the near matches of a place that
// is missing, with the longest pattern, over the same image.
//
// BRASS_VANE_CHECK_IMAGES names the programs, separated by ':' (bench.sh passes the attach
// benchmark's two); BRASS_VANE_CHECK_ROUNDS sets the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ProcessorName.h"
#include "check/Check.h"
#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "game/GamePatterns.h"
#include "game/PeImage.h"

namespace {

using namespace brassvane;

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor: the file read once into memory of its size, as any program that needs its
// contents reads it.
std::string ReadOnce(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void MeasureProgram(const std::string& path, int rounds, std::mt19937& random) {
    check::CheckOptions options;
    options.program = path;
    if (RunCheck(options).status != check::KnownBuild) {
        std::printf("%s: not a build in which every place stands; not measured\n", path.c_str());
        return;
    }
    std::vector<double> reads, checks, ratios;
    for (int round = 0; round < rounds; ++round) {
        double read = 0, checked = 0;
        const auto timeRead = [&] {
            read = Seconds([&] { benchmark::DoNotOptimize(ReadOnce(path).data()); });
        };
        const auto timeCheck = [&] {
            checked = Seconds([&] { benchmark::DoNotOptimize(RunCheck(options).status); });
        };
        if (random() % 2 == 0) {
            timeRead();
            timeCheck();
        } else {
            timeCheck();
            timeRead();
        }
        reads.push_back(read);
        checks.push_back(checked);
        ratios.push_back(checked / read);
    }
    std::printf("\n%s\n", path.c_str());
    std::printf(
        "  %d rounds, medians: one read of the file %.1f ms, the whole check %.1f ms: %.2fx the "
        "read\n",
        rounds, Median(reads) * 1e3, Median(checks) * 1e3, Median(ratios));

    // A place gone: the longest pattern's near matches, over every section of the image.
    const check::LaidOutImage laidOut = check::LayOutImageFile(ReadOnce(path));
    const PeImage image(laidOut.bytes.get(), laidOut.size);
    const PatternEntry& longest = *std::max_element(
        kGamePatterns.begin(), kGamePatterns.end(), [](const auto& a, const auto& b) {
            return ParsePattern(a.pattern).size() < ParsePattern(b.pattern).size();
        });
    const ParsedPattern pattern = ParsePattern(longest.pattern);
    std::vector<double> searches;
    for (int round = 0; round < 3; ++round) {
        searches.push_back(Seconds(
            [&] { benchmark::DoNotOptimize(check::NearestMatches(image, pattern, 3).size()); }));
    }
    std::printf(
        "  the near matches of one missing place (%s, %zu bytes) over the %zu MiB image: "
        "%.2f s (median of 3)\n",
        longest.name, pattern.size(), laidOut.size >> 20, Median(searches));
}

void CheckAgainstARead(benchmark::State& state) {
    const char* images = std::getenv("BRASS_VANE_CHECK_IMAGES");
    const char* roundsSet = std::getenv("BRASS_VANE_CHECK_ROUNDS");
    const int rounds = roundsSet != nullptr ? std::max(1, std::atoi(roundsSet)) : 21;
    std::mt19937 random(20261214);
    for (auto _ : state) {
        std::printf("\nprocessor: %s\n", bench::ProcessorName().c_str());
        if (images == nullptr) {
            std::printf("BRASS_VANE_CHECK_IMAGES names no program to check\n");
            continue;
        }
        const std::string list = images;
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t colon = std::min(list.find(':', from), list.size());
            if (colon > from)
                MeasureProgram(list.substr(from, colon - from), rounds, random);
            from = colon + 1;
        }
    }
}

}  // namespace

BENCHMARK(CheckAgainstARead)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
