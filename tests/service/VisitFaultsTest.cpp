// Visits to the vendor while the game misbehaves, in virtual time: pointers on the game's
// chains go null and come back at any moment, menus never open or never close, and the
// player walks off at the worst time. Whatever happens, the loop must neither crash nor
// get stuck, must serve the next gesture, and every param byte must be back afterwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures/ScratchDirectory.h"
#include "fixtures/SimulatedGame.h"
#include "fixtures/VendorDistances.h"
#include "fixtures/VisitLines.h"
#include "log/Log.h"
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

// What the game does with the menu the vendor asks for.
enum class Menu {
    Normal,              // opens at the call, closes half a second later
    NeverOpens,          // the game refuses it
    NeverCloses,         // open until the player walks off
    LeavesBeforeAction,  // the player walks off during the wait before the action
    LeavesWhileOpen,     // the player walks off with the menu open; it closes later
};
constexpr Menu kMenus[] = {Menu::Normal, Menu::NeverOpens, Menu::NeverCloses,
                           Menu::LeavesBeforeAction, Menu::LeavesWhileOpen};

struct Fault {
    std::string link;
    std::uint64_t breakAt, mendAt;  // after the visit's start
};

struct Visit {
    const ShopData* offer;
    Menu menu;
    std::uint8_t level;
    std::vector<Fault> faults;
};

// Every offer, each built once: the three lineup shops with and without upgradeWithMe.
class Visits : public ::testing::Test {
  protected:
    Visits() {
        for (std::size_t i = 0; i < kOfferTable.size(); ++i) {
            pool_[i] = kOfferTable[i].build(published_.Inputs(false));
            levelled_[i] = kOfferTable[i].build(published_.Inputs(true));
        }
        service_.directory = published_.directory.get();
        service_.lineupRows = published_.directory->IndexRows(u"ShopLineupParam");
        publishedService = &service_;
        tablesBefore_ = published_.repository->Snapshot();
        bannerBefore_.assign(game_.BannerText(), SimulatedGame::kBannerUnits);
        game_.SetArea(kVendorAreaId);
        game_.onCall = [this](const HostCall& call) {
            ++actions_;
            if (call.function != "ActionEventFunction")
                MenuCalled();
        };
    }
    // A test that fails or throws before handing the borrowed offers back still must not
    // let the service delete them: the pool deletes them too, and the double delete would
    // end the program and hide every other test's result.
    ~Visits() override {
        ReleaseOffers();
        publishedService = nullptr;
    }

    // The offers of one set of settings, in the worker's order.
    void ServeOffers(bool expanded, bool experimental, bool upgradeWithMe) {
        ReleaseOffers();
        for (std::size_t i = 0; i < kOfferTable.size(); ++i) {
            if (!GateOpen(kOfferTable[i].gate, expanded, experimental))
                continue;
            // Borrowed: the pool keeps owning the offers.
            service_.shops.emplace_back((upgradeWithMe ? levelled_ : pool_)[i].get());
        }
    }
    void ReleaseOffers() {
        for (auto& shop : service_.shops)
            static_cast<void>(shop.release());
        service_.shops.clear();
    }

    void StandAtSpot() { game_.SetPosition(kVendorSpotX, kVendorSpotY, kVendorSpotZ); }
    void WalkAway() {
        game_.SetPosition(kVendorSpotX + testing::kWalkedAway, kVendorSpotY, kVendorSpotZ);
    }

    void MenuCalled() {
        const std::uint64_t now = game_.Now();
        switch (menu_) {
            case Menu::Normal:
                game_.SetMenuOpen(true);
                game_.At(now + 500, [this] { game_.SetMenuOpen(false); });
                break;
            case Menu::NeverOpens:
            case Menu::LeavesBeforeAction:
                break;
            case Menu::NeverCloses:
                game_.SetMenuOpen(true);
                game_.At(now + 2000, [this] { WalkAway(); });
                break;
            case Menu::LeavesWhileOpen:
                game_.SetMenuOpen(true);
                game_.At(now + 300, [this] { WalkAway(); });
                game_.At(now + 1000, [this] { game_.SetMenuOpen(false); });
                break;
        }
    }

    // Plays one visit and runs the loop until it is over. The number of actions the
    // offer caused: menu calls and commands.
    std::size_t Play(const Visit& visit) {
        const std::uint64_t start = game_.Now();
        // Long enough for the vendor to give up on a menu that never opens.
        const std::uint64_t length = visit.menu == Menu::NeverOpens ? 16'000 : 7'000;
        game_.deadline = start + length + 60'000;
        menu_ = visit.menu;
        actions_ = 0;
        const std::size_t commandsBefore = game_.commands.size();
        game_.Mend();
        StandAtSpot();
        game_.SetMenuOpen(false);
        game_.SetAnimation(0);
        game_.SetBestWeaponLevel(visit.level);

        const std::int32_t gesture = visit.offer->gestureAnimationId;
        game_.At(start + 100, [this, gesture] { game_.SetAnimation(gesture); });
        game_.At(start + 100 + gestureLength_, [this] { game_.SetAnimation(0); });
        // Walks off once the vendor has begun its wait before the action.
        game_.onSleep = [this, leaves = visit.menu == Menu::LeavesBeforeAction](std::uint32_t ms) {
            if (leaves && ms == 1500)
                game_.At(game_.Now() + leaveBeforeActionAt_, [this] { WalkAway(); });
        };
        for (const Fault& fault : visit.faults) {
            game_.At(start + fault.breakAt, [this, link = fault.link] { game_.Break(link); });
            game_.At(start + fault.mendAt, [this] { game_.Mend(); });
        }
        // The end of the visit: whatever happened, the player goes, the game recovers.
        game_.At(start + length, [this] {
            game_.Mend();
            WalkAway();
            game_.SetMenuOpen(false);
            game_.SetAnimation(0);
        });
        game_.At(start + length + 1000, [this] { service_.running = false; });
        service_.running = true;
        RunTriggerLoop();
        // Only the clock's history is dropped; the loop saw all of it.
        game_.ForgetSleepsAndCalls();
        return actions_ + (game_.commands.size() - commandsBefore);
    }

    // Every byte the vendor may have touched is as before the visit.
    ::testing::AssertionResult EverythingBack() {
        if (!published_.repository->Matches(tablesBefore_))
            return ::testing::AssertionFailure() << "a param byte was left changed";
        if (std::u16string(game_.BannerText(), SimulatedGame::kBannerUnits) != bannerBefore_)
            return ::testing::AssertionFailure() << "the banner was left changed";
        return ::testing::AssertionSuccess();
    }

    const ShopData* OfferOf(std::int32_t gesture) const {
        for (const auto& shop : service_.shops) {
            if (shop->gestureAnimationId == gesture)
                return shop.get();
        }
        return nullptr;
    }

    SimulatedGame game_;
    IndexedRepository published_;
    OfferService service_;
    // Every offer of the table, built without and with upgradeWithMe.
    std::array<std::unique_ptr<ShopData>, kOfferTable.size()> pool_, levelled_;
    std::vector<std::uint8_t> tablesBefore_;
    std::u16string bannerBefore_;
    Menu menu_ = Menu::Normal;
    std::size_t actions_ = 0;
    std::uint64_t gestureLength_ = 1000;
    std::uint64_t leaveBeforeActionAt_ = 700;  // into the wait before the action
};

TEST_F(Visits, AMenuThatNeverOpensIsGivenUpAndTheNextGestureIsServed) {
    ServeOffers(true, false, false);
    const ShopData* shop = OfferOf(GestureOf(BuildItemShop));
    ASSERT_NE(shop, nullptr);
    // The player stays at the spot throughout; the game never opens the shop.
    EXPECT_EQ(Play({shop, Menu::NeverOpens, 0, {}}), 1u);
    EXPECT_TRUE(EverythingBack());
    EXPECT_EQ(Play({shop, Menu::Normal, 0, {}}), 1u) << "the next gesture is served";
    EXPECT_TRUE(EverythingBack());
    ReleaseOffers();
}

// The game refuses the menu and the player stands still at the spot, the gesture over:
// only the vendor's own limit can end the wait. Ten seconds after the action it gives up,
// puts every byte back, and serves the next gesture made on the same spot.
TEST_F(Visits, ARefusedMenuIsGivenUpAfterTenSecondsWhileThePlayerStandsStill) {
    ServeOffers(true, false, false);
    const ShopData* shop = OfferOf(GestureOf(BuildItemShop));
    ASSERT_NE(shop, nullptr);
    game_.Mend();
    StandAtSpot();
    menu_ = Menu::NeverOpens;
    const std::uint64_t start = game_.Now();
    game_.deadline = start + 60'000;
    std::vector<std::uint64_t> openerCalls;
    std::vector<bool> writtenWhileWaiting, backAfterTheLimit;
    game_.onCall = [&](const HostCall& call) {
        ASSERT_EQ(call.function, "ShopOpener");
        openerCalls.push_back(call.at);
        if (openerCalls.size() == 1) {
            game_.At(call.at + 9'900, [&] {
                writtenWhileWaiting.push_back(!published_.repository->Matches(tablesBefore_));
            });
            game_.At(call.at + 10'100,
                     [&] { backAfterTheLimit.push_back(bool(EverythingBack())); });
            game_.At(call.at + 12'000, [this] { game_.SetAnimation(GestureOf(BuildItemShop)); });
            game_.At(call.at + 13'000, [this] { game_.SetAnimation(0); });
        } else {
            MenuCalled();  // the second time the game opens it, and closes it
        }
    };
    game_.At(start + 100, [this] { game_.SetAnimation(GestureOf(BuildItemShop)); });
    game_.At(start + 1'100, [this] {
        game_.SetAnimation(0);
        menu_ = Menu::Normal;  // for the next gesture
    });
    game_.At(start + 30'000, [this] { service_.running = false; });
    service_.running = true;
    RunTriggerLoop();

    ASSERT_EQ(openerCalls.size(), 2u) << "the next gesture on the same spot was served";
    EXPECT_EQ(writtenWhileWaiting, std::vector<bool>{true}) << "still waiting at 9.9 s";
    EXPECT_EQ(backAfterTheLimit, std::vector<bool>{true}) << "given up and restored by 10.1 s";
    EXPECT_TRUE(EverythingBack());
    ReleaseOffers();
}

// What the log tells of each kind of visit: "menu closed" only for a menu that opened, and
// for every other ending a line of its own.
TEST_F(Visits, TheLogTellsHowEachVisitEnded) {
    const struct {
        Menu menu;
        std::vector<std::string> lines;  // the visit's lines after its first
    } cases[] = {
        {Menu::Normal, {"menu open", "menu closed"}},
        {Menu::NeverOpens, {"no menu opened within 10 s"}},
        {Menu::NeverCloses,
         {"menu open", "the player walked away from the open menu: quotation shown"}},
        {Menu::LeavesBeforeAction, {"the player walked away before the menu opened"}},
        {Menu::LeavesWhileOpen,
         {"menu open", "the player walked away from the open menu: quotation shown"}},
    };
    ServeOffers(true, false, false);
    const ShopData* shop =
        OfferOf(GestureOf(BuildInfusionMenu));  // no lineup: the visit's lines are the menu's
    ASSERT_NE(shop, nullptr);
    const testing::ScratchDirectory scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "menu " << static_cast<int>(c.menu));
        const std::string path = (scratch.path() / "brassVane.log").string();
        ProcessLog().Start(std::u16string(path.begin(), path.end()));
        ProcessLog().Flush();
        Play({shop, c.menu, 0, {}});
        ProcessLog().Stop();
        const std::vector<std::string> visit =
            testing::VisitLines(scratch.ReadFile("brassVane.log"));
        ASSERT_FALSE(visit.empty());
        EXPECT_EQ(visit.front(), testing::Offered(BuildInfusionMenu, "infusion menu"));
        EXPECT_EQ(std::vector<std::string>(visit.begin() + 1, visit.end()), c.lines);
        EXPECT_TRUE(EverythingBack());
    }
    ReleaseOffers();
}

// Each pointer of each chain goes null at each stage of a visit and comes back, for each
// way the menu can go; the next clean visit must still be served.
TEST_F(Visits, EveryLinkBrokenAtEveryStageOfEveryKindOfVisit) {
    ServeOffers(true, true, true);
    // Before the gesture, in the wait before the action, with the menu open, at the close.
    const std::uint64_t stages[][2] = {{50, 400}, {900, 2600}, {2000, 3500}, {2600, 9000}};
    const std::int32_t gestures[] = {GestureOf(BuildItemShop), GestureOf(BuildInfusionMenu),
                                     GestureOf(BuildRespecMenu)};
    std::size_t visits = 0;
    for (const std::string& link : SimulatedGame::Links()) {
        for (const auto& stage : stages) {
            for (const Menu menu : kMenus) {
                const ShopData* offer = OfferOf(gestures[visits % 3]);
                ++visits;
                SCOPED_TRACE(::testing::Message() << "link " << link << ", broken at " << stage[0]
                                                  << " ms, menu " << static_cast<int>(menu));
                Play({offer, menu, 10, {{link, stage[0], stage[1]}}});
                ASSERT_TRUE(EverythingBack());
                ASSERT_EQ(Play({offer, Menu::Normal, 10, {}}), 1u)
                    << "the loop went on serving gestures";
                ASSERT_TRUE(EverythingBack());
            }
        }
    }
    ReleaseOffers();
}

std::uint32_t FromEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// Many random visits over the realistic tables: random settings, offers, upgrade levels,
// menus, walk-aways and broken links, every table compared byte for byte after each.
// BRASS_VANE_SOAK_VISITS and BRASS_VANE_SOAK_SEED change how many and which.
TEST_F(Visits, SoakOfRandomVisits) {
    const std::uint32_t seed = FromEnvironment("BRASS_VANE_SOAK_SEED", 20261213u);
    const std::uint32_t count = FromEnvironment("BRASS_VANE_SOAK_VISITS", 10'000u);
    SCOPED_TRACE(::testing::Message() << "soak seed " << seed << " (BRASS_VANE_SOAK_SEED)");
    std::mt19937 random(seed);
    const auto below = [&random](std::uint64_t n) { return random() % n; };
    const std::vector<std::string> links = SimulatedGame::Links();
    const auto started = std::chrono::steady_clock::now();
    std::size_t served = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        ServeOffers(below(2) == 0, below(2) == 0, below(2) == 0);
        Visit visit{service_.shops[below(service_.shops.size())].get(),
                    kMenus[below(5)],
                    static_cast<std::uint8_t>(below(16)),
                    {}};
        if (below(3) == 0) {  // a third of the visits meet broken chains
            for (auto faults = 1 + below(3); faults > 0; --faults) {
                const std::uint64_t at = below(6000);
                visit.faults.push_back({links[below(links.size())], at, at + 1 + below(4000)});
            }
        }
        // Long enough for one pass of the loop over up to nine offers to see it.
        gestureLength_ = 1000 + below(3000);
        leaveBeforeActionAt_ = below(1400);
        const std::size_t actions = Play(visit);
        ReleaseOffers();
        ASSERT_TRUE(EverythingBack()) << "visit " << n;
        if (visit.faults.empty()) {
            // A gesture still playing after the guard may open the offer once more.
            ASSERT_GE(actions, 1u)
                << "visit " << n << " was not served: offer menu type "
                << int{visit.offer->menuType} << ", gesture " << visit.offer->gestureAnimationId
                << ", menu " << static_cast<int>(visit.menu) << ", offers "
                << service_.shops.size();
            ++served;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %u visits (%zu without faults, each served), seed %u, %.1f s\n", count,
                served, seed, seconds);
}

}  // namespace
}  // namespace brassvane
