#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixtures/ParamRepository.h"
#include "fixtures/ScratchDirectory.h"
#include "fixtures/SimulatedGame.h"
#include "fixtures/VendorDistances.h"
#include "fixtures/VisitLines.h"
#include "log/Log.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/OfferService.h"
#include "service/Worker.h"
#include "settings/Settings.h"
#include "shops/ShopBuilders.h"

namespace brassvane {
namespace {

using testing::ParamRepository;
using testing::SimulatedGame;

// Stand-in builders that finish in the reverse of their launch order, each marking its
// offer with its own number.
template <int Tag>
std::unique_ptr<ShopData> Builder(const OfferInputs&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (10 - Tag)));
    auto shop = std::make_unique<ShopData>();
    shop->gestureAnimationId = Tag;
    return shop;
}

std::unique_ptr<ShopData> Throwing(const OfferInputs&) {
    throw std::runtime_error("the builder failed");
}

struct NeverReady : std::exception {};

// The worker in virtual time, over the realistic repository, with the player nowhere
// near the vendor. The loop is stopped on its first sleep once the offers are in.
class Worker : public ::testing::Test {
  protected:
    Worker() {
        repository_->Bind();
        // The real table's rows, each built by a numbered stand-in.
        for (std::size_t i = 0; i < offers_.size(); ++i)
            offers_[i].build = kNumbered[i];
        game_.onSleep = [this](std::uint32_t) {
            if (publishedService != nullptr && publishedService->running) {
                publishedService->running = false;
                loopStart_ = game_.Sleeps().size() - 1;
                served_ = true;
            }
        };
    }
    ~Worker() override {
        if (stuck_) {
            // The stuck worker may still reach what it published and the tables it read:
            // left to it, not deleted, and out of the next test's way.
            static_cast<void>(repository_.release());
        } else {
            delete publishedService;
            delete publishedDirectory;
        }
        publishedService = nullptr;
        publishedDirectory = nullptr;
    }

    // The worker's start-up once more, with these settings and offers.
    void RunAgain(bool expandedShops, bool experimentalFeatures, std::span<const OfferRow> offers) {
        settings.expandedShops = expandedShops;
        settings.experimentalFeatures = experimentalFeatures;
        delete publishedService;
        publishedService = nullptr;
        RunWorkerWithin(offers);
    }

    // The worker's start-up on a thread of its own, given ten seconds: a worker that waits
    // for a builder that never runs fails the test instead of hanging the whole program.
    // What it throws is thrown here.
    void RunWorkerWithin(std::span<const OfferRow> offers) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        std::thread([done, offers] {
            try {
                RunWorker(offers);
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        }).detach();
        if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            stuck_ = true;
            throw std::runtime_error("the worker's start-up did not end within 10 seconds");
        }
        finished.get();
    }

    // The log's "visit: " lines of a start-up with `offers`, without that word.
    std::vector<std::string> VisitLinesOfAStartUp(std::span<const OfferRow> offers) {
        const testing::ScratchDirectory scratch;
        const std::string path = (scratch.path() / "brassVane.log").string();
        ProcessLog().Start(std::u16string(path.begin(), path.end()));
        ProcessLog().Flush();
        RunWorkerWithin(offers);
        ProcessLog().Stop();
        return testing::VisitLines(scratch.ReadFile("brassVane.log"));
    }

    // The gesture of each offer served, in order; 0 for an empty place.
    std::vector<int> Offers() const {
        std::vector<int> tags;
        for (const auto& shop : publishedService->shops)
            tags.push_back(shop ? shop->gestureAnimationId : 0);
        return tags;
    }
    // When the vendor began to serve: its trigger loop's first pass.
    std::uint64_t ServingFrom() const { return game_.Sleeps()[loopStart_].first; }

    SimulatedGame game_;
    std::unique_ptr<ParamRepository> repository_ = ParamRepository::Realistic();
    static constexpr OfferBuilder kNumbered[] = {Builder<1>, Builder<2>, Builder<3>,
                                                 Builder<4>, Builder<5>, Builder<6>,
                                                 Builder<7>, Builder<8>, Builder<9>};
    std::array<OfferRow, kOfferTable.size()> offers_ = kOfferTable;
    std::size_t loopStart_ = 0;
    bool served_ = false;  // the trigger loop ran
    bool stuck_ = false;
};

// The vendor serves a second after the game's tables are ready, and not before its delay
// has passed: within one look at the tables (every tenth of a second) of that.
TEST_F(Worker, ServesASecondAfterTheTablesAreReadyAndItsDelayHasPassed) {
    const struct {
        std::int32_t delayMs;
        std::uint64_t ready, serves;  // the earliest the vendor may serve
    } cases[] = {{0, 0, 1000}, {2000, 2350, 3350}, {2000, 500, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.delayMs << ", ready at " << c.ready);
        settings.delayLoadMs = c.delayMs;
        repository_->SetReady(c.ready == 0);
        game_.At(game_.Now() + c.ready, [this] { repository_->SetReady(true); });
        const std::uint64_t start = game_.Now();
        game_.ForgetSleepsAndCalls();
        delete publishedDirectory;  // the game's tables looked at anew
        publishedDirectory = nullptr;
        RunAgain(true, false, offers_);
        EXPECT_GE(ServingFrom() - start, c.serves);
        EXPECT_LE(ServingFrom() - start, c.serves + 100);
    }
}

TEST_F(Worker, PublishesTheDirectoryAndTheServiceOverTheGamesTables) {
    RunWorkerWithin(offers_);
    ASSERT_NE(publishedDirectory, nullptr);
    ASSERT_NE(publishedService, nullptr);
    EXPECT_EQ(publishedService->directory, publishedDirectory);
    ASSERT_NE(publishedService->lineupRows, nullptr);
    const std::size_t lineup = repository_->TableIndex(u"ShopLineupParam");
    EXPECT_EQ(publishedService->lineupRows->size(), repository_->Table(lineup).rowIds.size());
    EXPECT_EQ(publishedService->lineupRows->begin()->second, repository_->Row(lineup, 1));
    EXPECT_EQ(std::vector<std::uint8_t>(publishedService->hostCallArea,
                                        publishedService->hostCallArea + 8),
              std::vector<std::uint8_t>(8, 0));
}

// Before the vendor serves, a gesture at its spot is told what the vendor still waits for:
// the seconds of delayLoad left, then the game's tables. Away from the spot, nothing.
TEST_F(Worker, AGestureBeforeTheVendorServesIsToldWhatItWaitsFor) {
    settings.delayLoadMs = 3000;
    repository_->SetReady(false);
    game_.SetArea(kVendorAreaId);
    game_.SetPosition(kVendorSpotX, kVendorSpotY, kVendorSpotZ);
    game_.At(450, [this] { game_.SetAnimation(GestureOf(BuildItemShop)); });
    game_.At(2450, [this] { game_.SetAnimation(0); });
    game_.At(3450, [this] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
    game_.At(4450, [this] {
        game_.SetAnimation(0);
        game_.SetPosition(kVendorSpotX + testing::kOutOfReach, kVendorSpotY, kVendorSpotZ);
    });
    game_.At(4650, [this] { game_.SetAnimation(GestureOf(BuildArmorShop)); });
    game_.At(5000, [this] { repository_->SetReady(true); });
    EXPECT_EQ(VisitLinesOfAStartUp(offers_),
              (std::vector<std::string>{
                  testing::AsksFor(BuildItemShop, "item shop") +
                      " made at the vendor's spot before the vendor serves: it waits 3 s more "
                      "(delayLoad)",
                  testing::AsksFor(BuildInfusionMenu, "infusion menu") +
                      " made at the vendor's spot before the vendor serves: it waits for the "
                      "game's tables to load"}));
}

// A gesture told while the tables load is judged: still made when the vendor starts to
// serve, it is not told again, now as an offer the settings leave out.
TEST_F(Worker, AGestureToldBeforeTheVendorServesIsNotToldAgainOnceItServes) {
    settings.expandedShops = true;
    settings.experimentalFeatures = false;
    repository_->SetReady(false);
    game_.SetArea(kVendorAreaId);
    game_.SetPosition(kVendorSpotX, kVendorSpotY, kVendorSpotZ);
    game_.At(450, [this] { game_.SetAnimation(GestureOf(BuildRespecMenu)); });  // held to the end
    game_.At(1000, [this] { repository_->SetReady(true); });
    EXPECT_EQ(VisitLinesOfAStartUp(kOfferTable),
              (std::vector<std::string>{
                  testing::AsksFor(BuildRespecMenu, "respec menu") +
                  " made at the vendor's spot before the vendor serves: it waits for the "
                  "game's tables to load"}));
}

// Tables that never load: after an hour the vendor still waits, looking at them (and at
// a gesture at its spot) every tenth of a second, and has built nothing.
TEST_F(Worker, NeverReadyMeansNeverBuilt) {
    repository_->SetReady(false);
    game_.onSleep = [this](std::uint32_t ms) {
        EXPECT_LE(ms, 100u);
        if (game_.Now() >= 3'600'000 - 100)
            throw NeverReady{};  // the wait has no end of its own
    };
    EXPECT_THROW(RunWorkerWithin(offers_), NeverReady);
    EXPECT_EQ(publishedDirectory, nullptr);
    EXPECT_EQ(publishedService, nullptr);
}

TEST_F(Worker, OffersAreCollectedInLaunchOrderForEverySetting) {
    const struct {
        bool expandedShops, experimentalFeatures;
        std::vector<int> offers;
    } cases[] = {
        {true, false, {1, 2, 3, 5, 6}},
        {false, false, {4, 5, 6}},
        {true, true, {1, 2, 3, 5, 6, 7, 8, 9}},
        {false, true, {4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "expandedShops " << c.expandedShops
                                          << ", experimentalFeatures " << c.experimentalFeatures);
        RunAgain(c.expandedShops, c.experimentalFeatures, offers_);
        EXPECT_EQ(Offers(), c.offers);
    }
}

// The offers the player is served, with the real builders, in the order the loop tests
// them, stated here rather than read from the table: a reordered table fails this.
TEST_F(Worker, ServesTheOffersInTheirFixedOrderForEverySetting) {
    const int item = GestureOf(BuildItemShop), armour = GestureOf(BuildArmorShop),
              weapon = GestureOf(BuildWeaponShop), infusion = GestureOf(BuildInfusionMenu),
              video = GestureOf(BuildVideoCommand), respec = GestureOf(BuildRespecMenu),
              appearance = GestureOf(BuildAppearanceMenu), match = GestureOf(BuildMatchMenu),
              reduced = GestureOf(BuildReducedItemShop);
    const struct {
        bool expandedShops, experimentalFeatures;
        std::vector<int> gestures;
    } cases[] = {
        {true, false, {item, armour, weapon, infusion, video}},
        {false, false, {reduced, infusion, video}},
        {true, true, {item, armour, weapon, infusion, video, respec, appearance, match}},
        {false, true, {reduced, infusion, video, respec, appearance, match}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "expandedShops " << c.expandedShops
                                          << ", experimentalFeatures " << c.experimentalFeatures);
        RunAgain(c.expandedShops, c.experimentalFeatures, kOfferTable);  // the real offers
        EXPECT_EQ(Offers(), c.gestures);
    }
}

TEST_F(Worker, ThrowingBuilderLeavesAnEmptyPlaceAndTheRestWork) {
    offers_[1].build = Throwing;  // the armour shop
    RunWorkerWithin(offers_);
    EXPECT_EQ(Offers(), (std::vector<int>{1, 0, 3, 5, 6}));
    EXPECT_TRUE(served_) << "the trigger loop ran";
}

TEST_F(Worker, BuilderWithoutAThreadLeavesAnEmptyPlaceAndTheRestWork) {
    static int launches;
    static bool (*realStart)(std::function<void()>);
    launches = 0;
    realStart = CurrentPlatform().startThread;
    CurrentPlatform().startThread = [](std::function<void()> body) {
        return ++launches != 2 && realStart(std::move(body));  // the system has none for one
    };
    RunWorkerWithin(offers_);
    EXPECT_EQ(Offers(), (std::vector<int>{1, 0, 3, 5, 6}));
    EXPECT_EQ(launches, 5);
}

}  // namespace
}  // namespace brassvane
