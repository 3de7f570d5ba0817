// How long brassvane-check takes as a player meets it: the whole program, started, run to
// its verdict and ended, on a program of 64 MiB of real code in which every place stands,
// against `cat` of the same file, what anyone would compare a tool that reads a file with.
// The file is warm in the system's cache. Each round runs `cat` and each form of the tool
// once, in a random order, so that the machine's moods touch all alike: the native program,
// and the Windows one under Wine (the way a player on Linux runs it: Wine's own start
// included). Each program is measured as linked, and packed as Microsoft's linker writes a
// program by default. Then the search for the near matches of a place that is missing,
// with the longest pattern, over the same image, in this process.
//
// BRASS_VANE_CHECK_IMAGES names the programs, separated by ':' (bench.sh passes the attach
// benchmark's two); BRASS_VANE_CHECK_TOOL the native brassvane-check and
// BRASS_VANE_CHECK_WINE_TOOL the Windows one; BRASS_VANE_CHECK_ROUNDS sets the rounds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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
#include <utility>
#include <vector>

#include "ProcessorName.h"
#include "check/Check.h"
#include "check/ImageFile.h"
#include "check/NearMatches.h"
#include "game/GamePatterns.h"
#include "game/PeImage.h"

extern char** environ;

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

std::string ReadOnce(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Runs a program to its end, its output thrown away: how long it took, and its status.
std::pair<double, int> Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    const double seconds = Seconds([&] {
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            waitpid(child, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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

struct Subject {
    const char* name;
    std::vector<std::string> command;  // the file's path is added
};

void MeasureCheck(const std::string& path, const char* what, const std::vector<Subject>& tools,
                  int rounds, std::mt19937& random) {
    std::vector<Subject> subjects{{"cat", {"cat"}}};
    for (const Subject& tool : tools) {
        std::vector<std::string> command = tool.command;
        command.push_back(path);
        if (Run(command).second != check::KnownBuild) {
            std::printf("  %s: %s does not know it as a build; not measured\n", what, tool.name);
            return;
        }
        subjects.push_back(tool);
    }
    std::vector<std::vector<double>> times(subjects.size());
    std::vector<std::size_t> order(subjects.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
            std::vector<std::string> command = subjects[i].command;
            command.push_back(path);
            times[i].push_back(Run(command).first);
        }
    }
    std::printf("  %s: %d rounds, medians: cat %.1f ms", what, rounds, Median(times[0]) * 1e3);
    for (std::size_t i = 1; i < subjects.size(); ++i) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(times[i][static_cast<std::size_t>(round)] /
                             times[0][static_cast<std::size_t>(round)]);
        std::printf("; %s %.1f ms (%.1fx cat)", subjects[i].name, Median(times[i]) * 1e3,
                    Median(ratios));
    }
    std::printf("\n");
}

void MeasureProgram(const std::string& path, const std::vector<Subject>& tools, int rounds,
                    std::mt19937& random) {
    std::printf("\n%s\n", path.c_str());
    MeasureCheck(path, "as linked (file alignment of a page)", tools, rounds, random);
    const std::string packed = path + ".packed";
    {
        const std::string bytes = PackedAt0x200(ReadOnce(path));
        std::ofstream(packed, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    MeasureCheck(packed, "packed at a file alignment of 0x200 (every section moves)", tools, rounds,
                 random);
    std::filesystem::remove(packed);

    // A place gone: the longest pattern's near matches, over every section of the image.
    const std::string file = ReadOnce(path);
    check::LaidOutImage laidOut = check::LayOutImageFile(FileBytes(file.begin(), file.end()));
    const PeImage image(laidOut.Base(), laidOut.bytes.size());
    const PatternEntry& longest = *std::max_element(
        kGamePatterns.begin(), kGamePatterns.end(),
        [](const auto& a, const auto& b) { return a.pattern.size() < b.pattern.size(); });
    const PatternView pattern = longest.pattern;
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
    std::vector<Subject> tools;
    if (const char* tool = std::getenv("BRASS_VANE_CHECK_TOOL"))
        tools.push_back({"brassvane-check", {tool}});
    if (const char* tool = std::getenv("BRASS_VANE_CHECK_WINE_TOOL"))
        tools.push_back({"wine brassvane-check.exe", {"wine", tool}});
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
                MeasureProgram(list.substr(from, colon - from), tools, rounds, random);
            from = colon + 1;
        }
    }
}

}  // namespace

BENCHMARK(CheckAgainstARead)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
