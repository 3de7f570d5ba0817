#include "service/Worker.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "game/GameDefinition.h"
#include "log/Log.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/NearMiss.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "settings/Settings.h"

namespace brassvane {

namespace {

constexpr std::uint32_t kReadinessPollMs = 100;
// The repository reports ready a little before every table is in place.
constexpr std::uint32_t kSettleMs = 1000;

using BuiltOffer = std::future<std::unique_ptr<ShopData>>;

// One builder on a thread of its own; an invalid future when no thread could be had.
BuiltOffer Launch(const OfferRow& row, const OfferInputs& inputs) {
    try {
        using Task = std::packaged_task<std::unique_ptr<ShopData>()>;
        auto task = std::make_shared<Task>([&row, &inputs] { return row.build(inputs); });
        BuiltOffer result = task->get_future();
        if (!CurrentPlatform().startThread([task] { (*task)(); }))
            return {};
        return result;
    } catch (...) {
        return {};
    }
}

// Launches the whole batch, then collects the results in launch order, so the order of
// the offers never depends on which builder finishes first. A builder that fails, or
// cannot even be started, leaves an empty place; the other offers still work, and the
// game is never taken down by an exception on this thread.
void RunBatch(OfferService& service, const std::vector<const OfferRow*>& batch,
              const OfferInputs& inputs) {
    std::vector<BuiltOffer> tasks;
    tasks.reserve(batch.size());
    for (const OfferRow* row : batch)
        tasks.push_back(Launch(*row, inputs));  // invalid: no thread for it, an empty place
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const char* name = batch[i]->name;
        std::unique_ptr<ShopData> shop;
        try {
            if (!tasks[i].valid()) {
                Log(Format("offer not built: %s: no thread could be started for it", name));
            } else {
                shop = tasks[i].get();
                if (shop && shop->entries) {
                    Log(Format("offer built: %s, %zu entries", name, shop->entries->size()));
                } else if (shop) {
                    Log(Format("offer built: %s", name));
                }
            }
        } catch (const std::exception& failure) {
            Log(Format("offer failed: %s: %s", name, failure.what()));
        } catch (...) {
            Log(Format("offer failed: %s: an exception of unknown type", name));
        }
        try {
            service.shops.push_back(std::move(shop));
        } catch (...) {
            // No memory even for its place: this offer is lost, the others go on.
        }
    }
}

// Sleeps `ms` in steps of the readiness poll, telling a gesture at the vendor's spot
// meanwhile what the vendor still waits for.
void WaitBeforeServing(std::uint32_t ms, NearMisses& told,
                       const std::function<std::string(std::uint32_t)>& waitingFor) {
    for (std::uint32_t waited = 0; waited < ms;) {
        told.BeforeServing(waitingFor(ms - waited));
        const std::uint32_t step = std::min(kReadinessPollMs, ms - waited);
        SleepMilliseconds(step);
        waited += step;
    }
}

}  // namespace

void RunWorker(std::span<const OfferRow> offers) {
    // Before the vendor serves, a player who gestures at its spot is told why it does not
    // answer yet.
    NearMisses told;
    if (settings.delayLoadMs > 0) {
        Log(Format("worker: waiting %d ms first (delayLoad)", settings.delayLoadMs));
        WaitBeforeServing(static_cast<std::uint32_t>(settings.delayLoadMs), told,
                          [](std::uint32_t left) {
                              return Format("it waits %u s more (delayLoad)", (left + 999) / 1000);
                          });
    }

    const auto tablesLoading = [](std::uint32_t) {
        return std::string("it waits for the game's tables to load");
    };
    if (publishedDirectory == nullptr) {
        auto directory = std::make_unique<ParamTableDirectory>(gameDefinition.ParamListRoot);
        Log("worker: waiting for the game's params");
        const std::uint64_t waitStart = SteadyMilliseconds();
        while (!IsParamRepositoryReady(gameDefinition.ParamRepositoryRoot)) {
            told.BeforeServing(tablesLoading(0));
            SleepMilliseconds(kReadinessPollMs);
        }
        Log(Format("worker: the game's params were ready after %llu ms",
                   static_cast<unsigned long long>(SteadyMilliseconds() - waitStart)));
        WaitBeforeServing(kSettleMs, told, tablesLoading);
        directory->BuildIndex();
        Log(Format("worker: %zu param tables indexed", directory->TableCount()));
        publishedDirectory = directory.release();  // lives as long as the process
    }

    if (publishedService == nullptr) {
        auto service = std::make_unique<OfferService>();
        service->nearMisses = told;  // a gesture already told of is not told again
        service->directory = publishedDirectory;
        service->lineupRows = publishedDirectory->IndexRows(u"ShopLineupParam");
        publishedService = service.release();  // lives as long as the process
    }

    OfferService& service = *publishedService;
    const OfferInputs inputs{publishedDirectory, settings.upgradeWithMe};
    std::uint8_t lastBatch = 0;
    for (const OfferRow& row : offers)
        lastBatch = std::max(lastBatch, row.batch);
    for (unsigned number = 0; number <= lastBatch; ++number) {
        std::vector<const OfferRow*> batch;
        for (const OfferRow& row : offers) {
            if (row.batch == number &&
                GateOpen(row.gate, settings.expandedShops, settings.experimentalFeatures))
                batch.push_back(&row);
        }
        if (!batch.empty())
            RunBatch(service, batch, inputs);
    }
    Log(Format("worker: serving %zu offers at the vendor", service.shops.size()));

    RunTriggerLoop();
}

}  // namespace brassvane
