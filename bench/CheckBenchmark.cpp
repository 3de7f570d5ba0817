// How long brassvane-check takes to check a program of 64 MiB of real code in which every
// place stands, against reading the same file once into memory: each round reads the file
// and checks it, in a random order, so that the machine's moods touch both alike; the
// file is warm in the system's cache. Each program is measured as linked, and packed as
// Microsoft's linker writes a program by default. Then the search for the near matches of a place
// that is missing, with the longest pattern, over the same image.
//
// BRASS_VANE_CHECK_IMAGES names the programs, separated by ':' (bench.sh passes the attach
// benchmark's two); BRASS_VANE_CHECK_ROUNDS sets the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

template <typename T>
T Get(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The same program as a linker writes it with a file alignment of 0x200, Microsoft's
// default: its headers and each section's bytes packed one after the other, so that every
// section lies below its address and the layout moves all of them. (The attach
// benchmark's programs are linked with a file alignment of a page, as the library's tests
// need them, which leaves most of the code where it goes.)
std::string PackedAt0x200(const std::string& file) {
    const auto align = [](std::size_t at) { return (at + 0x1FF) & ~std::size_t{0x1FF}; };
    const std::size_t nt = Get<std::uint32_t>(file, 0x3C), optional = nt + 24;
    const std::size_t count = Get<std::uint16_t>(file, nt + 6);
    const std::size_t table = optional + Get<std::uint16_t>(file, nt + 20);
    std::string packed = file.substr(0, align(table + 40 * count));
    Put(packed, optional + 36, std::uint32_t{0x200});                       // FileAlignment
    Put(packed, optional + 60, static_cast<std::uint32_t>(packed.size()));  // SizeOfHeaders
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t header = table + 40 * i;
        const auto rawSize = Get<std::uint32_t>(file, header + 16);
        if (rawSize == 0)
            continue;
        Put(packed, header + 20, static_cast<std::uint32_t>(packed.size()));
        packed += file.substr(Get<std::uint32_t>(file, header + 20), rawSize);
        packed.resize(align(packed.size()));
    }
    return packed;
}

void MeasureCheck(const std::string& path, const char* what, int rounds, std::mt19937& random) {
    check::CheckOptions options;
    options.program = path;
    if (RunCheck(options).status != check::KnownBuild) {
        std::printf("  %s: not a build in which every place stands; not measured\n", what);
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
    std::printf(
        "  %s: %d rounds, medians: one read of the file %.1f ms, the whole check %.1f ms: "
        "%.2fx the read\n",
        what, rounds, Median(reads) * 1e3, Median(checks) * 1e3, Median(ratios));
}

void MeasureProgram(const std::string& path, int rounds, std::mt19937& random) {
    std::printf("\n%s\n", path.c_str());
    MeasureCheck(path, "as linked (file alignment of a page)", rounds, random);
    const std::string packed = path + ".packed";
    {
        const std::string bytes = PackedAt0x200(ReadOnce(path));
        std::ofstream(packed, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    MeasureCheck(packed, "packed at a file alignment of 0x200 (every section moves)", rounds,
                 random);
    std::filesystem::remove(packed);

    // A place gone: the longest pattern's near matches, over every section of the image.
    check::LaidOutImage laidOut = check::LayOutImageFile(ReadOnce(path));
    const PeImage image(laidOut.Base(), laidOut.bytes.size());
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
        longest.name, pattern.size(), laidOut.bytes.size() >> 20, Median(searches));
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
