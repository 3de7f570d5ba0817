#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/SimulatedGame.h"
#include "service/MenuActions.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "shops/OfferTable.h"
#include "shops/ShopBuilders.h"
#include "shops/ShopFixture.h"

namespace brassvane {
namespace {

using testing::HostCall;
using testing::IndexedRepository;
using testing::SimulatedGame;

std::uint64_t Address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// The vendor's offers over the realistic param tables, with the player standing at the
// spot in Firelink Shrine, idle, at time 0.
class Vendor : public ::testing::Test {
  protected:
    Vendor() {
        service_.directory = published_.directory.get();
        service_.lineupRows = published_.directory->IndexRows(u"ShopLineupParam");
        publishedService = &service_;
        game_.SetArea(kVendorAreaId);
        StandAtSpot();
        game_.SetAnimation(0);
        tablesBefore_ = published_.repository->Snapshot();
    }
    ~Vendor() override { publishedService = nullptr; }

    void StandAtSpot() { game_.SetPosition(kVendorSpotX, kVendorSpotY, kVendorSpotZ); }
    void WalkAway() { game_.SetPosition(kVendorSpotX + 2.0f, kVendorSpotY, kVendorSpotZ); }

    void Offer(std::unique_ptr<ShopData> shop) { service_.shops.push_back(std::move(shop)); }

    // Plays the script until `stop`, then lets the loop finish its pass.
    void RunUntil(std::uint64_t stop) {
        game_.At(stop, [this] { service_.running = false; });
        RunTriggerLoop();
    }

    // When the offer sequence began: the start of its 1500 ms wait.
    std::uint64_t ActionDelayStart() const {
        for (const auto& [when, ms] : game_.Sleeps()) {
            if (ms == 1500)
                return when;
        }
        return 0;
    }
    std::size_t SleepsOf(std::uint32_t ms) const {
        std::size_t n = 0;
        for (const auto& sleep : game_.Sleeps())
            n += sleep.second == ms;
        return n;
    }

    SimulatedGame game_;
    IndexedRepository published_;
    OfferService service_;
    std::vector<std::uint8_t> tablesBefore_;
};

TEST_F(Vendor, GoodsShopFromGestureToRestore) {
    Offer(BuildItemShop(published_.Inputs()));
    const ShopData& shop = *service_.shops[0];
    std::vector<std::uint32_t> lineupSeen;
    game_.onCall = [&](const HostCall& call) {
        // What the game's shop reads: the item of every row in the range it was given.
        for (const auto& [row, data] : *service_.lineupRows) {
            if (row < call.arguments[1] || row > call.arguments[2])
                continue;
            std::int32_t item;
            std::memcpy(&item, data, 4);
            lineupSeen.push_back(static_cast<std::uint32_t>(item));
        }
        game_.SetMenuOpen(true);
    };
    game_.At(250, [&] { game_.SetAnimation(kPointDown); });
    game_.At(3000, [&] { game_.SetAnimation(0); });
    game_.At(6000, [&] { game_.SetMenuOpen(false); });
    game_.onSleep = [&](std::uint32_t) {
        if (game_.Now() >= 6000 && !game_.MenuOpen()) {
            EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_) << "restored at close";
        }
    };
    RunUntil(7000);

    const std::vector<HostCall> opened = game_.CallsOf("ShopOpener");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(ActionDelayStart(), 300u) << "noticed on the first pass after the gesture began";
    EXPECT_EQ(opened[0].at, ActionDelayStart() + 1500);
    EXPECT_EQ(opened[0].arguments[0] % 16, 0u) << "scratch area alignment";
    EXPECT_EQ(opened[0].arguments[1], 1u);
    EXPECT_EQ(opened[0].arguments[2], static_cast<std::uint32_t>(shop.lineupEnd));
    EXPECT_EQ(opened[0].arguments[3], Address(service_.hostCallArea));
    std::vector<std::uint32_t> sold;
    for (const LineupEntry& entry : *shop.entries)
        sold.push_back(entry.itemId);
    EXPECT_EQ(lineupSeen, sold);
    EXPECT_EQ(SleepsOf(3000), 0u) << "the gesture had ended by the close";
    EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
}

TEST_F(Vendor, GuardSleepOnlyWhileTheGestureStillPlays) {
    Offer(BuildReducedItemShop({}));
    game_.onCall = [&](const HostCall&) { game_.SetMenuOpen(true); };
    game_.At(100, [&] { game_.SetAnimation(kPointDown); });
    game_.At(4000, [&] { game_.SetMenuOpen(false); });
    game_.At(4600, [&] { game_.SetAnimation(0); });
    bool restoredBeforeGuard = false;
    game_.onSleep = [&](std::uint32_t ms) {
        if (ms == 3000)
            restoredBeforeGuard = published_.repository->Snapshot() == tablesBefore_;
    };
    RunUntil(9000);
    EXPECT_EQ(game_.CallsOf("ShopOpener").size(), 1u) << "one gesture opens the shop once";
    EXPECT_EQ(SleepsOf(3000), 1u);
    EXPECT_TRUE(restoredBeforeGuard);
}

TEST_F(Vendor, WalkingAwayBeforeTheMenuOpensShowsNoQuotation) {
    Offer(BuildReducedItemShop({}));
    game_.At(100, [&] { game_.SetAnimation(kPointDown); });
    game_.At(2500, [&] { WalkAway(); });
    RunUntil(4000);
    EXPECT_EQ(game_.CallsOf("ShopOpener").size(), 1u);
    EXPECT_TRUE(game_.CallsOf("ActionEventFunction").empty());
    EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
}

TEST_F(Vendor, WalkingAwayFromAnOpenMenuShowsTheQuotationAndPutsTheBannerBack) {
    Offer(BuildReducedItemShop({}));
    const std::u16string banner(game_.BannerText(), SimulatedGame::kBannerUnits);
    game_.onCall = [&](const HostCall& call) {
        if (call.function == "ShopOpener")
            game_.SetMenuOpen(true);
    };
    game_.At(100, [&] { game_.SetAnimation(kPointDown); });
    game_.At(4000, [&] { WalkAway(); });
    RunUntil(5000);

    const std::vector<HostCall> shown = game_.CallsOf("ActionEventFunction");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GE(shown[0].at, 4000u);
    EXPECT_EQ(shown[0].arguments[0] % 16, 0u);
    EXPECT_EQ(shown[0].arguments[1], 2000u);
    EXPECT_EQ(shown[0].arguments[2], 0u);
    EXPECT_EQ(shown[0].arguments[3], Address(service_.hostCallArea));
    EXPECT_EQ(game_.shownBanner, std::u16string(QuotationText, kQuotationUnits));
    EXPECT_EQ(std::u16string(game_.BannerText(), SimulatedGame::kBannerUnits), banner);
    EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
    EXPECT_TRUE(game_.MenuOpen()) << "the menu itself is the game's to close";
}

TEST_F(Vendor, InfusionMenuUnlocksEveryInfusionOnEachTrigger) {
    Offer(BuildInfusionMenu({}));
    game_.onCall = [&](const HostCall&) { game_.SetMenuOpen(true); };
    const auto expectAllSet = [&] {
        for (int word = 0; word < 16; ++word)
            EXPECT_EQ(game_.InfusionWords()[word], 1) << word;
    };
    game_.At(100, [&] { game_.SetAnimation(kBow); });
    game_.At(2000, [&] {
        game_.SetMenuOpen(false);
        game_.SetAnimation(0);
    });
    game_.At(2500, [&] {
        expectAllSet();
        std::memset(game_.InfusionWords(), 0, 16 * 4);  // the game resets them
    });
    game_.At(3000, [&] { game_.SetAnimation(kBow); });
    game_.At(6000, [&] {
        game_.SetMenuOpen(false);
        game_.SetAnimation(0);
    });
    RunUntil(7000);

    const std::vector<HostCall> opened = game_.CallsOf("MenuOpener07");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].arguments[1], 1u);
    EXPECT_EQ(opened[1].arguments[2], 0u);
    expectAllSet();
    EXPECT_EQ(game_.InfusionWords()[-1], 0) << "the word before the sixteen is untouched";
    EXPECT_EQ(game_.InfusionWords()[16], 0) << "the word after them too";
}

TEST_F(Vendor, InfusionMenuWithoutTheGamesFlagsObjectDoesNothing) {
    Offer(BuildInfusionMenu({}));
    game_.Break("progressFlags");
    game_.At(100, [&] { game_.SetAnimation(kBow); });
    game_.At(2000, [&] { WalkAway(); });
    RunUntil(3000);
    EXPECT_TRUE(game_.CallsOf("MenuOpener07").empty());
}

TEST_F(Vendor, ExperimentalMenusWriteTheirOpenAndCloseValues) {
    struct Case {
        OfferBuilder build;
        const char* opener;
        std::int32_t openValue, closeValue;
    };
    const Case cases[] = {{BuildRespecMenu, "MenuOpener13", 90250, 90260},
                          {BuildAppearanceMenu, "MenuOpener10", 90850, 68012},
                          {BuildMatchMenu, "MenuOpener14", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        service_.shops.clear();
        Offer(c.build({}));
        const std::uint64_t start = game_.Now();
        const std::int32_t gesture = service_.shops[0]->gestureAnimationId;
        game_.SetRequestValue(-7);
        std::int32_t requestAtCall = 0;
        game_.onCall = [&](const HostCall&) {
            requestAtCall = game_.RequestValue();
            game_.SetMenuOpen(true);
        };
        game_.At(start + 100, [&] { game_.SetAnimation(gesture); });
        game_.At(start + 3000, [&] {
            game_.SetMenuOpen(false);
            game_.SetAnimation(0);
        });
        service_.running = true;
        RunUntil(start + 4000);

        const std::vector<HostCall> opened = game_.CallsOf(c.opener);
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().arguments[0] % 16, 0u);
        EXPECT_EQ(requestAtCall, c.openValue != 0 ? c.openValue : -7);
        EXPECT_EQ(game_.RequestValue(), c.closeValue != 0 ? c.closeValue : -7);
    }
}

TEST_F(Vendor, VideoCommandWaitsForTheMenuUntilThePlayerLeaves) {
    Offer(BuildVideoCommand({}));
    game_.At(100, [&] { game_.SetAnimation(kVideoGesture); });
    game_.At(1000, [&] { game_.SetAnimation(0); });
    game_.At(2500, [&] { WalkAway(); });
    RunUntil(3000);
    EXPECT_EQ(game_.commands, std::vector<std::string>{kVideoCommand});
    EXPECT_TRUE(game_.Calls().empty());
    // Polled every 10 ms from the command (at 1600) until the player had left (2500).
    EXPECT_EQ(SleepsOf(10), 90u);
}

TEST_F(Vendor, UnknownMenuTypeShowsTheQuotation) {
    auto shop = BuildMatchMenu({});
    shop->menuType = 6;
    Offer(std::move(shop));
    game_.At(100, [&] { game_.SetAnimation(kJoy); });
    game_.At(2000, [&] { WalkAway(); });
    RunUntil(3000);
    EXPECT_TRUE(game_.CallsOf("MenuOpener14").empty());
    EXPECT_EQ(game_.CallsOf("ActionEventFunction").size(), 1u);
}

TEST_F(Vendor, PlayerExactlyAtTheTriggerRadiusOpensTheOffer) {
    Offer(BuildInfusionMenu({}));
    game_.SetAnimation(kBow);
    // One unit along the first axis: exact in floats at these coordinates.
    game_.SetPosition(kVendorSpotX + 1.0f, kVendorSpotY, kVendorSpotZ);
    ASSERT_EQ(DistanceToSpot(*service_.shops[0]), 1.0f);
    game_.At(50, [&] { WalkAway(); });
    RunUntil(100);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u);

    game_.SetPosition(std::nextafter(kVendorSpotX + 1.0f, 1000.0f), kVendorSpotY, kVendorSpotZ);
    service_.running = true;
    RunUntil(game_.Now() + 500);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u) << "a step farther opens nothing";
}

TEST_F(Vendor, DistanceAndLeavingWithoutOrWithBrokenPositions) {
    Offer(BuildInfusionMenu({}));
    const ShopData& shop = *service_.shops[0];
    game_.SetPosition(kVendorSpotX, kVendorSpotY + 1.75f, kVendorSpotZ);
    EXPECT_FALSE(HasLeftSpot(shop)) << "at exactly the leave radius the player has not left";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    game_.SetPosition(nan, kVendorSpotY, kVendorSpotZ);
    EXPECT_TRUE(std::isnan(DistanceToSpot(shop)));
    EXPECT_FALSE(HasLeftSpot(shop));
    game_.Break("body");
    EXPECT_EQ(DistanceToSpot(shop), 99999.0f);
    EXPECT_TRUE(HasLeftSpot(shop));
}

TEST_F(Vendor, NaNPositionNeverTriggers) {
    Offer(BuildInfusionMenu({}));
    game_.SetAnimation(kBow);
    game_.SetPosition(std::numeric_limits<float>::quiet_NaN(), kVendorSpotY, kVendorSpotZ);
    RunUntil(1000);
    EXPECT_TRUE(game_.Calls().empty());
}

TEST_F(Vendor, NullEntriesCostNoSleepButAPassOfOnlyNullsStillSleeps) {
    service_.shops.push_back(nullptr);
    Offer(BuildInfusionMenu({}));
    service_.shops.push_back(nullptr);
    RunUntil(1000);
    EXPECT_EQ(game_.Sleeps().size(), 10u) << "one 100 ms sleep per pass";

    service_.shops.clear();
    service_.shops.push_back(nullptr);
    service_.running = true;
    RunUntil(game_.Now() + 300);
    EXPECT_EQ(SleepsOf(100), 13u);
}

// Every pointer of every chain the loop reads or writes, broken in turn, while the player
// plays the lineup shop's gesture and later walks away: nothing may crash or hang.
TEST_F(Vendor, BrokenHostChainsFailQuietly) {
    for (const std::string& link : SimulatedGame::Links()) {
        SCOPED_TRACE(link);
        SimulatedGame& game = game_;
        service_.shops.clear();
        Offer(BuildReducedItemShop({}));
        StandAtSpot();
        game.SetAnimation(kPointDown);
        game.onCall = [&](const HostCall&) { game.SetMenuOpen(true); };
        const std::uint64_t start = game.Now();
        const std::size_t shopsOpenedBefore = game.CallsOf("ShopOpener").size();
        game.Break(link);
        game.At(start + 5000, [this] { WalkAway(); });
        service_.running = true;
        RunUntil(start + 6000);

        const bool triggerChain = link == "characterRoot" || link == "player" || link == "chr64" ||
                                  link == "body" || link == "animation";
        EXPECT_EQ(game.CallsOf("ShopOpener").size() - shopsOpenedBefore, triggerChain ? 0u : 1u);
        EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
        game.SetMenuOpen(false);
        game.Mend();
    }
}

}  // namespace
}  // namespace brassvane
