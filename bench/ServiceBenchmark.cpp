// The worker's costs on the realistic param repository: how much of a core the trigger
// loop takes while it idles over the five default offers (real sleeps), and how long the
// start-up takes from the game's params being ready to the loop's first pass, with the
// fixed sleeps taken out (they run on a virtual clock here).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "fixtures/ParamRepository.h"
#include "fixtures/SimulatedGame.h"
#include "params/ParamTableDirectory.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "service/Worker.h"
#include "shops/ShopBuilders.h"

namespace brassvane {
namespace {

using testing::ParamRepository;
using testing::SimulatedGame;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void IdleLoopCpuShare(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    repository->Bind();
    const Platform real = CurrentPlatform();
    SimulatedGame game;  // the player's state; the player stays away from the vendor
    CurrentPlatform().sleepMilliseconds = real.sleepMilliseconds;

    ParamTableDirectory directory(repository->ParamListVariable());
    directory.BuildIndex();
    OfferService service;
    service.directory = &directory;
    service.lineupRows = directory.IndexRows(u"ShopLineupParam");
    for (auto* build :
         {BuildItemShop, BuildArmorShop, BuildWeaponShop, BuildInfusionMenu, BuildVideoCommand})
        service.shops.push_back(build({&directory, false}));
    publishedService = &service;

    for (auto _ : state) {
        const double cpuBefore = ProcessCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::thread worker(RunTriggerLoop);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        service.running = false;
        worker.join();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.counters["cpu_share_percent"] = 100.0 * (ProcessCpuSeconds() - cpuBefore) / wall;
        service.running = true;
    }
    publishedService = nullptr;
}
BENCHMARK(IdleLoopCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ReadinessToFirstPass(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    repository->Bind();
    for (auto _ : state) {
        SimulatedGame game;
        std::chrono::steady_clock::time_point firstPass;
        game.onSleep = [&](std::uint32_t) {
            if (publishedService != nullptr && publishedService->running) {
                firstPass = std::chrono::steady_clock::now();
                publishedService->running = false;
            }
        };
        const auto start = std::chrono::steady_clock::now();
        RunWorker();
        state.SetIterationTime(std::chrono::duration<double>(firstPass - start).count());
        delete publishedService;
        delete publishedDirectory;
        publishedService = nullptr;
        publishedDirectory = nullptr;
    }
}
BENCHMARK(ReadinessToFirstPass)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brassvane

BENCHMARK_MAIN();
