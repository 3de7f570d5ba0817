#include "service/Worker.h"

#include <cstdint>
#include <future>
#include <initializer_list>
#include <memory>
#include <vector>

#include "game/GameDefinition.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "settings/Settings.h"
#include "shops/ShopBuilders.h"

namespace brassvane {

OfferBuilders offerBuilders{BuildItemShop,        BuildArmorShop,      BuildWeaponShop,
                            BuildReducedItemShop, BuildInfusionMenu,   BuildVideoCommand,
                            BuildRespecMenu,      BuildAppearanceMenu, BuildMatchMenu};

namespace {

constexpr std::uint32_t kReadinessPollMs = 100;
// The repository reports ready a little before every table is in place.
constexpr std::uint32_t kSettleMs = 1000;

// Launches the whole batch, then collects the results in launch order, so the order of
// the offers never depends on which builder finishes first. A builder that fails, or
// cannot even be started, leaves an empty place; the other offers still work, and the
// game is never taken down by an exception on this thread.
void RunBatch(OfferService& service, std::initializer_list<OfferBuilders::Builder> builders) {
    std::vector<std::future<std::unique_ptr<ShopData>>> tasks;
    tasks.reserve(builders.size());
    for (const OfferBuilders::Builder builder : builders) {
        try {
            tasks.push_back(std::async(std::launch::async, builder));
        } catch (...) {
            tasks.emplace_back();  // no thread for it: an empty place
        }
    }
    for (auto& task : tasks) {
        try {
            service.shops.push_back(task.valid() ? task.get() : nullptr);
        } catch (...) {
            service.shops.push_back(nullptr);
        }
    }
}

}  // namespace

void RunWorker() {
    if (settings.delayLoadMs > 0)
        SleepMilliseconds(static_cast<std::uint32_t>(settings.delayLoadMs));

    if (publishedDirectory == nullptr) {
        auto directory = std::make_unique<ParamTableDirectory>(gameDefinition.ParamListRoot);
        while (!IsParamRepositoryReady())
            SleepMilliseconds(kReadinessPollMs);
        SleepMilliseconds(kSettleMs);
        directory->BuildIndex();
        publishedDirectory = directory.release();  // lives as long as the process
    }

    if (publishedService == nullptr) {
        auto service = std::make_unique<OfferService>();
        service->directory = publishedDirectory;
        service->lineupRows = publishedDirectory->IndexRows(u"ShopLineupParam");
        publishedService = service.release();  // lives as long as the process
    }

    OfferService& service = *publishedService;
    if (settings.expandedShops) {
        RunBatch(service, {offerBuilders.item, offerBuilders.armor, offerBuilders.weapon});
    } else {
        RunBatch(service, {offerBuilders.reducedItem});
    }
    RunBatch(service, {offerBuilders.infusion, offerBuilders.video});
    if (settings.experimentalFeatures)
        RunBatch(service, {offerBuilders.respec, offerBuilders.appearance, offerBuilders.match});

    RunTriggerLoop();
}

}  // namespace brassvane
