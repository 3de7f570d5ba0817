// Start-up and shop-opening costs on the realistic param repository: the first batch of
// shop builders (the three expanded shops at once, as the worker runs them) on a freshly
// indexed directory, and one lineup refresh plus restore of the largest shop.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include "fixtures/ParamRepository.h"
#include "params/ParamTableDirectory.h"
#include "service/OfferService.h"
#include "shops/LineupRefresh.h"
#include "shops/ShopBuilders.h"

namespace brassvane {
namespace {

using testing::ParamRepository;

void BuildIndexOnly(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    for (auto _ : state) {
        ParamTableDirectory directory(repository->ParamListVariable());
        directory.BuildIndex();
        benchmark::DoNotOptimize(directory.TableCount());
    }
}
BENCHMARK(BuildIndexOnly)->Unit(benchmark::kMicrosecond);

void FirstBatchOfBuilders(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    for (auto _ : state) {
        // Each round starts from empty row caches, as the worker's one batch does.
        state.PauseTiming();
        auto directory = std::make_unique<ParamTableDirectory>(repository->ParamListVariable());
        directory->BuildIndex();
        publishedDirectory = directory.get();
        state.ResumeTiming();

        auto item = std::async(std::launch::async, BuildItemShop);
        auto armor = std::async(std::launch::async, BuildArmorShop);
        auto weapon = std::async(std::launch::async, BuildWeaponShop);
        benchmark::DoNotOptimize(item.get());
        benchmark::DoNotOptimize(armor.get());
        benchmark::DoNotOptimize(weapon.get());
    }
    publishedDirectory = nullptr;
}
BENCHMARK(FirstBatchOfBuilders)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefreshAndRestoreLargestShop(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    repository->Bind();
    ParamTableDirectory directory(repository->ParamListVariable());
    directory.BuildIndex();
    publishedDirectory = &directory;
    std::unique_ptr<ShopData> largest;
    for (auto* build : {BuildItemShop, BuildArmorShop, BuildWeaponShop}) {
        auto shop = build();
        if (!largest || shop->entries->size() > largest->entries->size())
            largest = std::move(shop);
    }
    OfferService service;
    service.directory = &directory;
    service.lineupRows = directory.IndexRows(u"ShopLineupParam");
    for (auto _ : state) {
        RefreshLineup(service, *largest);
        directory.RestoreEdits();
    }
    state.counters["entries"] = static_cast<double>(largest->entries->size());
    publishedDirectory = nullptr;
}
BENCHMARK(RefreshAndRestoreLargestShop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brassvane

BENCHMARK_MAIN();
