#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/ProcessState.h"
#include "fixtures/ScratchDirectory.h"
#include "fixtures/SimulatedGame.h"
#include "fixtures/VendorDistances.h"
#include "fixtures/VisitLines.h"
#include "log/Log.h"
#include "service/MenuActions.h"
#include "service/OfferService.h"
#include "service/TriggerLoop.h"
#include "settings/Settings.h"
#include "shops/OfferTable.h"
#include "shops/ShopBuilders.h"
#include "shops/ShopFixture.h"

namespace brassvane {
namespace {

using testing::AsksFor;
using testing::HostCall;
using testing::IndexedRepository;
using testing::kOutOfReach;
using testing::kWalkedAway;
using testing::kWithinReach;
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
        const std::string log = (scratch_.path() / "brassVane.log").string();
        ProcessLog().Start(std::u16string(log.begin(), log.end()));
        ProcessLog().Flush();
    }
    ~Vendor() override {
        ProcessLog().Stop();
        publishedService = nullptr;
    }

    // The log's "visit: " lines so far, without that word.
    std::vector<std::string> VisitLines() const {
        return testing::VisitLines(scratch_.ReadFile("brassVane.log"));
    }
    std::size_t VisitLinesWith(const std::string& text) const {
        std::size_t n = 0;
        for (const std::string& line : VisitLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    void StandAtSpot() { game_.SetPosition(kVendorSpotX, kVendorSpotY, kVendorSpotZ); }
    void WalkAway() { game_.SetPosition(kVendorSpotX + kWalkedAway, kVendorSpotY, kVendorSpotZ); }

    void Offer(std::unique_ptr<ShopData> shop) { service_.shops.push_back(std::move(shop)); }

    // Plays the script until `stop`, then lets the loop finish its pass.
    void RunUntil(std::uint64_t stop) {
        game_.At(stop, [this] { service_.running = false; });
        RunTriggerLoop();
    }

    // How long after a gesture begins the vendor may take to see it: it looks at each of
    // its offers in turn, a tenth of a second each (half a second with the five offers of
    // the default settings).
    std::uint64_t APass() const {
        std::uint64_t offers = 0;
        for (const auto& shop : service_.shops)
            offers += shop != nullptr;
        return 100 * offers;
    }

    const testing::ScratchDirectory scratch_;
    testing::ProcessStateGuard state_;  // the settings some tests change
    SimulatedGame game_;
    IndexedRepository published_;
    OfferService service_;
    std::vector<std::uint8_t> tablesBefore_;
};

constexpr const char* kGuard = "the gesture still plays: the vendor waits 3 s";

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
    game_.At(250, [&] { game_.SetAnimation(GestureOf(BuildItemShop)); });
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
    // 1.5 s after the gesture began (at 250), once the vendor had seen it.
    EXPECT_GE(opened[0].at, 250 + 1500u);
    EXPECT_LE(opened[0].at, 250 + 1500 + APass());
    EXPECT_EQ(opened[0].arguments[0] % 16, 0u) << "scratch area alignment";
    EXPECT_EQ(opened[0].arguments[1], 1u);
    EXPECT_EQ(opened[0].arguments[2], static_cast<std::uint32_t>(shop.lineupEnd));
    EXPECT_EQ(opened[0].arguments[3], Address(service_.hostCallArea));
    std::vector<std::uint32_t> sold;
    for (const LineupEntry& entry : *shop.entries)
        sold.push_back(entry.itemId);
    EXPECT_EQ(lineupSeen, sold);
    EXPECT_EQ(VisitLinesWith(kGuard), 0u) << "the gesture had ended by the close";
    EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
}

// A gesture still playing when the shop has closed is not answered again for 3 s, and they
// begin after the restore: one that ends within them opens nothing more, one that outlasts
// them opens the shop once more.
TEST_F(Vendor, GuardSleepOnlyWhileTheGestureStillPlays) {
    Offer(BuildReducedItemShop({}));
    game_.onCall = [&](const HostCall&) {
        game_.SetMenuOpen(true);
        game_.At(game_.Now() + 2300, [&] { game_.SetMenuOpen(false); });
    };
    for (const auto& [ends, opened] : {std::pair<std::uint64_t, std::size_t>{6800, 1},
                                       std::pair<std::uint64_t, std::size_t>{7300, 2}}) {
        SCOPED_TRACE(ends);
        game_.ForgetSleepsAndCalls();
        const std::uint64_t start = game_.Now();
        game_.At(start + 100, [&] { game_.SetAnimation(GestureOf(BuildReducedItemShop)); });
        game_.At(start + ends, [&] { game_.SetAnimation(0); });
        service_.running = true;
        RunUntil(start + 9000);
        EXPECT_EQ(game_.CallsOf("ShopOpener").size(), opened);
        EXPECT_EQ(published_.repository->Snapshot(), tablesBefore_);
    }
    const std::vector<std::string> lines = VisitLines();
    std::size_t guards = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with(kGuard)) {
            ++guards;
            EXPECT_TRUE(lines[i - 1].starts_with("restored ")) << lines[i - 1];
        }
    }
    EXPECT_EQ(guards, 2u) << "the second gesture's second visit found it ended";
}

TEST_F(Vendor, WalkingAwayBeforeTheMenuOpensShowsNoQuotation) {
    Offer(BuildReducedItemShop({}));
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildReducedItemShop)); });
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
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildReducedItemShop)); });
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
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
    game_.At(2000, [&] {
        game_.SetMenuOpen(false);
        game_.SetAnimation(0);
    });
    game_.At(2500, [&] {
        expectAllSet();
        std::memset(game_.InfusionWords(), 0, 16 * 4);  // the game resets them
    });
    game_.At(3000, [&] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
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
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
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

// After the video's command the vendor waits for a menu, as after any offer, until the
// player walks away: a gesture meanwhile opens nothing more, and one made once the player
// is back is answered as soon as any gesture would be.
TEST_F(Vendor, VideoCommandWaitsForTheMenuUntilThePlayerLeaves) {
    Offer(BuildVideoCommand({}));
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildVideoCommand)); });
    game_.At(1000, [&] { game_.SetAnimation(0); });
    game_.At(1800,
             [&] { game_.SetAnimation(GestureOf(BuildVideoCommand)); });  // while the vendor waits
    game_.At(2200, [&] { game_.SetAnimation(0); });
    game_.At(2500, [&] { WalkAway(); });
    game_.At(2600, [&] {
        StandAtSpot();
        game_.SetAnimation(GestureOf(BuildVideoCommand));
    });
    game_.At(3600, [&] { game_.SetAnimation(0); });
    RunUntil(4500);
    EXPECT_TRUE(game_.Calls().empty());
    ASSERT_EQ(game_.commands.size(), 2u) << "the gesture made while the vendor waited opened "
                                            "nothing; the one after the player came back did";
    EXPECT_EQ(game_.commands[0].text, kVideoCommand);
    EXPECT_EQ(game_.commands[1].text, kVideoCommand);
    EXPECT_GE(game_.commands[1].at, 2600 + 1500u);
    EXPECT_LE(game_.commands[1].at, 2600 + 1500 + APass()) << "the vendor noticed the player "
                                                              "leave within a poll";
}

TEST_F(Vendor, UnknownMenuTypeShowsTheQuotation) {
    auto shop = BuildMatchMenu({});
    shop->menuType = 6;
    Offer(std::move(shop));
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildMatchMenu)); });
    game_.At(2000, [&] { WalkAway(); });
    RunUntil(3000);
    EXPECT_TRUE(game_.CallsOf("MenuOpener14").empty());
    EXPECT_EQ(game_.CallsOf("ActionEventFunction").size(), 1u);
}

TEST_F(Vendor, PlayerExactlyAtTheTriggerRadiusOpensTheOffer) {
    Offer(BuildInfusionMenu({}));
    game_.SetAnimation(GestureOf(BuildInfusionMenu));
    // The reach along the first axis: exact in floats at these coordinates.
    game_.SetPosition(kVendorSpotX + kTriggerRadius, kVendorSpotY, kVendorSpotZ);
    ASSERT_EQ(DistanceToSpot(*service_.shops[0]), kTriggerRadius);
    game_.At(50, [&] { WalkAway(); });
    RunUntil(100);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u);

    game_.SetPosition(std::nextafter(kVendorSpotX + kTriggerRadius, 1000.0f), kVendorSpotY,
                      kVendorSpotZ);
    service_.running = true;
    RunUntil(game_.Now() + 500);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u) << "a step farther opens nothing";
}

TEST_F(Vendor, DistanceAndLeavingWithoutOrWithBrokenPositions) {
    Offer(BuildInfusionMenu({}));
    const ShopData& shop = *service_.shops[0];
    game_.SetPosition(kVendorSpotX, kVendorSpotY + kLeaveRadius, kVendorSpotZ);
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
    game_.SetAnimation(GestureOf(BuildInfusionMenu));
    game_.SetPosition(std::numeric_limits<float>::quiet_NaN(), kVendorSpotY, kVendorSpotZ);
    RunUntil(1000);
    EXPECT_TRUE(game_.Calls().empty());
}

// Empty places in the list of offers cost no time: a gesture is seen as soon as with the
// one offer alone. A list of nothing but empty places still waits between its passes: the
// clock moves, and the loop stops within a pass of being asked (a loop that spun would
// never let it move).
TEST_F(Vendor, EmptyPlacesCostNoTimeAndNeverSpin) {
    service_.shops.push_back(nullptr);
    Offer(BuildInfusionMenu({}));
    service_.shops.push_back(nullptr);
    game_.At(430, [&] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
    game_.At(1000, [&] { game_.SetAnimation(0); });
    game_.At(2500, [&] { WalkAway(); });
    RunUntil(3000);
    const std::vector<HostCall> opened = game_.CallsOf("MenuOpener07");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_LE(opened[0].at, 430 + 1500 + APass());

    service_.shops.clear();
    service_.shops.push_back(nullptr);
    service_.running = true;
    const std::uint64_t asked = game_.Now() + 300;
    RunUntil(asked);
    EXPECT_GE(game_.Now(), asked);
    EXPECT_LE(game_.Now(), asked + 100);
}

// ---- why the vendor did not answer ----

// The line told of `gesture` made out of reach, kOutOfReach from the spot.
std::string OutOfReachLine(const std::string& gesture) {
    return Format("%s made %.2f from the vendor's spot; the vendor answers within %.1f",
                  gesture.c_str(), static_cast<double>(kOutOfReach),
                  static_cast<double>(kTriggerRadius));
}

// One gesture, 2 s long, with the player standing where the case puts them: what the log
// tells of it, as its lines after "visit: ", and whether it was served.
TEST_F(Vendor, TellsWhyAGestureWentUnanswered) {
    const struct {
        const char* what;
        bool expanded, experimental;
        std::int32_t area;
        float along, up;  // from the spot: along the ground, and in height
        std::int32_t gesture;
        std::vector<std::string> told;  // the lines, or the visit's first line if served
    } cases[] = {
        {"outside the reach",
         true,
         false,
         kVendorAreaId,
         kOutOfReach,
         0,
         GestureOf(BuildItemShop),
         {OutOfReachLine(AsksFor(BuildItemShop, "item shop"))}},
        {"above the spot",
         true,
         false,
         kVendorAreaId,
         0,
         kOutOfReach,
         GestureOf(BuildArmorShop),
         {OutOfReachLine(AsksFor(BuildArmorShop, "armour shop"))}},
        {"an experimental offer",
         true,
         false,
         kVendorAreaId,
         kWithinReach,
         0,
         GestureOf(BuildRespecMenu),
         {AsksFor(BuildRespecMenu, "respec menu") +
          " made at the vendor's spot, but the vendor does not serve it with these settings: "
          "experimentalFeatures = true in brassVane.ini serves it"}},
        {"a weapon shop without expandedShops",
         false,
         false,
         kVendorAreaId,
         0,
         0,
         GestureOf(BuildWeaponShop),
         {AsksFor(BuildWeaponShop, "weapon shop") +
          " made at the vendor's spot, but the vendor does not serve it with these settings: "
          "expandedShops = true in brassVane.ini serves it"}},
        {"served",
         false,
         true,
         kVendorAreaId,
         kWithinReach,
         0,
         GestureOf(BuildInfusionMenu),
         {testing::Offered(BuildInfusionMenu, "infusion menu")}},
        {"outside Firelink Shrine", true, false, 400100, 0, 0, GestureOf(BuildItemShop), {}},
        {"an experimental offer out of reach",
         true,
         false,
         kVendorAreaId,
         kOutOfReach,
         0,
         GestureOf(BuildMatchMenu),
         {}},
    };
    game_.onCall = [&](const HostCall&) {
        game_.SetMenuOpen(true);
        game_.At(game_.Now() + 500, [&] { game_.SetMenuOpen(false); });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.expandedShops = c.expanded;
        settings.experimentalFeatures = c.experimental;
        service_.shops.clear();
        for (const OfferRow& row : kOfferTable) {
            if (GateOpen(row.gate, c.expanded, c.experimental))
                Offer(row.build(published_.Inputs()));
        }
        const std::size_t before = VisitLines().size();
        game_.ForgetSleepsAndCalls();
        const std::uint64_t start = game_.Now();
        game_.SetArea(c.area);
        game_.SetPosition(kVendorSpotX + c.along, kVendorSpotY + c.up, kVendorSpotZ);
        game_.At(start + 100, [&] { game_.SetAnimation(c.gesture); });
        game_.At(start + 2100, [&] { game_.SetAnimation(0); });
        service_.running = true;
        RunUntil(start + 3000);
        const std::vector<std::string> lines = VisitLines();
        std::vector<std::string> told(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                      lines.end());
        if (c.what == std::string("served"))
            told.resize(1);  // the visit's first line; none other before it
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(game_.Calls().empty(), c.what != std::string("served"));
    }
}

// A new gesture while the vendor waits for the last visit's gesture to end is told that it
// came too soon; the visit's own gesture, still playing, is not.
TEST_F(Vendor, TellsAGestureMadeWhileTheVendorWaitsOutTheLastOne) {
    Offer(BuildInfusionMenu({}));
    game_.onCall = [&](const HostCall&) {
        game_.SetMenuOpen(true);
        game_.At(game_.Now() + 300, [&] { game_.SetMenuOpen(false); });
    };
    game_.At(100, [&] {
        game_.SetAnimation(GestureOf(BuildInfusionMenu));
    });                                              // served at 200, closed by 2000
    game_.At(2500, [&] { game_.SetAnimation(0); });  // in the guard, 2000 to 5000
    game_.At(3000, [&] { game_.SetAnimation(GestureOf(BuildInfusionMenu)); });
    game_.At(4500, [&] { game_.SetAnimation(0); });
    RunUntil(6000);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u);
    EXPECT_EQ(VisitLinesWith(AsksFor(BuildInfusionMenu, "infusion menu") +
                             " made while the vendor waits for the last visit's gesture to end; "
                             "it answers a gesture made after that"),
              1u);
    EXPECT_EQ(VisitLines().size(), 5u) << "the visit's three, the guard's, the gesture's";
}

// The gesture a visit served, still played through the wait that follows, is the visit's
// own: it is never told as made too soon.
TEST_F(Vendor, TheServedGestureIsNotToldWhileTheVendorWaitsItOut) {
    Offer(BuildInfusionMenu({}));
    game_.onCall = [&](const HostCall&) {
        game_.SetMenuOpen(true);
        game_.At(game_.Now() + 300, [&] { game_.SetMenuOpen(false); });
    };
    game_.At(100, [&] {
        game_.SetAnimation(GestureOf(BuildInfusionMenu));
    });                                              // served at 200, closed by 2000
    game_.At(4500, [&] { game_.SetAnimation(0); });  // through the guard, 2000 to 5000
    RunUntil(6000);
    EXPECT_EQ(game_.CallsOf("MenuOpener07").size(), 1u);
    EXPECT_EQ(VisitLinesWith("made while the vendor waits"), 0u);
}

// One line for a gesture however long it plays (a minute and more), and the same near miss
// again only after a minute: a player who waves out of reach for an hour, a gesture every 3 s, adds
// a line a minute.
TEST_F(Vendor, NearMissesAreToldOncePerGestureAndAtMostOnceAMinute) {
    Offer(BuildReducedItemShop({}));
    game_.SetPosition(kVendorSpotX + kOutOfReach, kVendorSpotY, kVendorSpotZ);
    game_.At(100, [&] { game_.SetAnimation(GestureOf(BuildReducedItemShop)); });
    game_.At(150'100, [&] { game_.SetAnimation(0); });
    RunUntil(151'000);
    EXPECT_EQ(VisitLines().size(), 1u) << "a gesture two and a half minutes long";

    constexpr std::uint64_t kHour = 3'600'000;
    game_.deadline = game_.Now() + kHour + 60'000;
    const std::uint64_t start = game_.Now() + 60'000;  // the last line a minute old
    for (std::uint64_t at = start; at < start + kHour; at += 3000) {
        game_.At(at, [&] { game_.SetAnimation(GestureOf(BuildReducedItemShop)); });
        game_.At(at + 2000, [&] { game_.SetAnimation(0); });
    }
    const std::size_t before = VisitLines().size();
    service_.running = true;
    RunUntil(start + kHour);
    EXPECT_EQ(VisitLines().size() - before, 60u) << "1,200 gestures in the hour";
    EXPECT_TRUE(game_.Calls().empty());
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
        game.SetAnimation(GestureOf(BuildReducedItemShop));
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
