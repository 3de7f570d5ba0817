#include "service/TriggerLoop.h"

#include <cstdint>

#include "game/HostInterface.h"
#include "log/Log.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/MenuActions.h"
#include "service/NearMiss.h"
#include "service/OfferService.h"
#include "shops/LineupRefresh.h"
#include "shops/ShopBuilders.h"

namespace brassvane {

namespace {

constexpr std::uint32_t kPerOfferMs = 100;
constexpr std::uint32_t kMenuPollMs = 10;
constexpr std::uint32_t kBeforeActionMs = 1500;
// Long enough for a gesture to end, so that one gesture opens an offer once.
constexpr std::uint32_t kGestureGuardMs = 3000;
// A menu the game has not opened by then never will (the game refused it, or the offer
// opens none, like the video): the vendor stops waiting and serves the next gesture. How
// long a menu stays open is the player's affair and has no bound.
constexpr std::uint32_t kMenuOpenLimitMs = 10000;

enum class MenuWait { Reached, Left, TimedOut };

// Polls every 10 ms until the menu flag reads `state` or the player has walked away, or
// for at most `limitMs` when that is not 0.
MenuWait WaitForMenu(const ShopData& shop, bool state, std::uint32_t limitMs = 0) {
    if (MenuOpenFlag() == state)
        return MenuWait::Reached;
    for (std::uint32_t waited = 0; limitMs == 0 || waited < limitMs; waited += kMenuPollMs) {
        if (HasLeftSpot(shop))
            return MenuWait::Left;
        SleepMilliseconds(kMenuPollMs);
        if (MenuOpenFlag() == state)
            return MenuWait::Reached;
    }
    return MenuWait::TimedOut;
}

void RunOffer(OfferService& service, ShopData& shop) {
    const std::string offer = OfferName(shop);
    const char* name = offer.c_str();
    if (shop.menuType == LineupShop) {
        const std::uint8_t level = BestWeaponLevel();
        const std::size_t written =
            RefreshLineup(*service.directory, service.lineupRows.get(), shop, level);
        Log(
            Format("visit: %s: %zu items written into ShopLineupParam rows %d..%d, best weapon "
                   "level +%u",
                   name, written, shop.lineupBegin, shop.lineupEnd, unsigned{level}));
    } else {
        Log(Format("visit: %s", name));
    }
    SleepMilliseconds(kBeforeActionMs);
    if (shop.openValue != 0)
        PlayerRequestValue(shop.openValue);
    RunMenuAction(service, shop);

    const MenuWait opening = WaitForMenu(shop, true, kMenuOpenLimitMs);
    switch (opening) {
        case MenuWait::Reached:
            Log("visit: menu open");
            break;
        case MenuWait::Left:
            Log("visit: the player walked away before the menu opened");
            break;
        case MenuWait::TimedOut:
            Log(Format("visit: no menu opened within %u s", kMenuOpenLimitMs / 1000));
            break;
    }
    if (WaitForMenu(shop, false) == MenuWait::Reached && opening == MenuWait::Reached)
        Log("visit: menu closed");
    if (MenuOpenFlag() && HasLeftSpot(shop)) {
        ShowQuotation(service);
        Log("visit: the player walked away from the open menu: quotation shown");
    }

    if (shop.closeValue != 0)
        PlayerRequestValue(shop.closeValue);
    if (shop.menuType == LineupShop) {
        const RestoreReport restored = service.directory->RestoreEdits();
        if (restored.mismatches == 0) {
            Log(
                Format("visit: restored %zu fields, %zu bytes; every edited byte holds its "
                       "original again",
                       restored.fields, restored.bytes));
        } else {
            Log(
                Format("visit: RESTORE MISMATCH: %zu of %zu edited bytes do not hold their "
                       "original after the restore; please send this log",
                       restored.mismatches, restored.bytes));
        }
    }
    const auto animation = PlayerAnimationId();
    if (animation && *animation == shop.gestureAnimationId) {
        Log(
            Format("visit: the gesture still plays: the vendor waits %u s before it answers "
                   "another",
                   kGestureGuardMs / 1000));
        // In steps, so that a gesture made meanwhile is told why it went unanswered.
        for (std::uint32_t waited = 0; waited < kGestureGuardMs; waited += kPerOfferMs) {
            service.nearMisses.DuringGuard();
            SleepMilliseconds(kPerOfferMs);
        }
    }
}

}  // namespace

void RunTriggerLoop() {
    OfferService& service = *publishedService;
    const std::size_t count = service.shops.size();
    while (service.running) {
        bool paced = false;
        for (std::size_t i = 0; i < count; ++i) {
            ShopData* shop = service.shops[i].get();
            if (shop == nullptr)
                continue;
            // One reading of the player, for the trigger and for the log alike.
            const Approach approach = ApproachTo(*shop);
            service.nearMisses.AtOffer(*shop, approach, service.shops);
            if (Answers(*shop, approach))
                RunOffer(service, *shop);
            SleepMilliseconds(kPerOfferMs);
            paced = true;
        }
        // A list of nothing but empty entries must not spin a core.
        if (!paced)
            SleepMilliseconds(kPerOfferMs);
    }
}

}  // namespace brassvane
