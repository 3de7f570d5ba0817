#include "service/Worker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "game/GameDefinition.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "settings/Settings.h"

namespace brassvane {

namespace {

constexpr std::uint32_t kReadinessPollMs = 100;
// The repository reports ready a little before every table is in place.
constexpr std::uint32_t kSettleMs = 1000;

// Launches the whole batch, then collects the results in launch order, so the order of
// the offers never depends on which builder finishes first. A builder that fails, or
// cannot even be started, leaves an empty place; the other offers still work, and the
// game is never taken down by an exception on this thread.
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

void RunBatch(OfferService& service, const std::vector<const OfferRow*>& batch,
              const OfferInputs& inputs) {
    std::vector<BuiltOffer> tasks;
    tasks.reserve(batch.size());
    for (const OfferRow* row : batch)
        tasks.push_back(Launch(*row, inputs));  // invalid: no thread for it, an empty place
    for (auto& task : tasks) {
        try {
            service.shops.push_back(task.valid() ? task.get() : nullptr);
        } catch (...) {
            service.shops.push_back(nullptr);
        }
    }
}

bool GateOpen(OfferGate gate, const Settings& chosen) {
    switch (gate) {
        case OfferGate::Expanded:
            return chosen.expandedShops;
        case OfferGate::Reduced:
            return !chosen.expandedShops;
        case OfferGate::Always:
            return true;
        case OfferGate::Experimental:
            return chosen.experimentalFeatures;
    }
    return false;
}

}  // namespace

void RunWorker(std::span<const OfferRow> offers) {
    if (settings.delayLoadMs > 0)
        SleepMilliseconds(static_cast<std::uint32_t>(settings.delayLoadMs));

    if (publishedDirectory == nullptr) {
        auto directory = std::make_unique<ParamTableDirectory>(gameDefinition.ParamListRoot);
        while (!IsParamRepositoryReady(gameDefinition.ParamRepositoryRoot))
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
    const OfferInputs inputs{publishedDirectory, settings.upgradeWithMe};
    std::uint8_t lastBatch = 0;
    for (const OfferRow& row : offers)
        lastBatch = std::max(lastBatch, row.batch);
    for (unsigned number = 0; number <= lastBatch; ++number) {
        std::vector<const OfferRow*> batch;
        for (const OfferRow& row : offers) {
            if (row.batch == number && GateOpen(row.gate, settings))
                batch.push_back(&row);
        }
        if (!batch.empty())
            RunBatch(service, batch, inputs);
    }

    RunTriggerLoop();
}

}  // namespace brassvane
