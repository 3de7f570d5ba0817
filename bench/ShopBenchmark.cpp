// Start-up and shop-opening costs on the realistic param repository: the first batch of
// shop builders (the three expanded shops at once, as the worker runs them) on a freshly
// indexed directory, and one lineup refresh plus restore of the largest shop.
#include <benchmark/benchmark.h>

#include <functional>
#include <future>
#include <memory>

#include "fixtures/ParamRepository.h"
#include "params/ParamTableDirectory.h"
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
        const OfferInputs inputs{directory.get(), false};
        state.ResumeTiming();

        auto item = std::async(std::launch::async, BuildItemShop, std::cref(inputs));
        auto armor = std::async(std::launch::async, BuildArmorShop, std::cref(inputs));
        auto weapon = std::async(std::launch::async, BuildWeaponShop, std::cref(inputs));
        benchmark::DoNotOptimize(item.get());
        benchmark::DoNotOptimize(armor.get());
        benchmark::DoNotOptimize(weapon.get());
    }
}
BENCHMARK(FirstBatchOfBuilders)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefreshAndRestoreLargestShop(benchmark::State& state) {
    const auto repository = ParamRepository::Realistic();
    ParamTableDirectory directory(repository->ParamListVariable());
    directory.BuildIndex();
    std::unique_ptr<ShopData> largest;
    for (auto* build : {BuildItemShop, BuildArmorShop, BuildWeaponShop}) {
        auto shop = build({&directory, false});
        if (!largest || shop->entries->size() > largest->entries->size())
            largest = std::move(shop);
    }
    const std::unique_ptr<RowMap> lineupRows = directory.IndexRows(u"ShopLineupParam");
    for (auto _ : state) {
        RefreshLineup(directory, lineupRows.get(), *largest, 10);
        directory.RestoreEdits();
    }
    state.counters["entries"] = static_cast<double>(largest->entries->size());
}
BENCHMARK(RefreshAndRestoreLargestShop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brassvane

BENCHMARK_MAIN();
