#include "service/TriggerLoop.h"

#include <cmath>
#include <cstdint>

#include "game/HostInterface.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"
#include "service/MenuActions.h"
#include "service/OfferService.h"
#include "shops/LineupRefresh.h"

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

bool Triggered(const ShopData& shop) {
    const auto area = PlayerAreaId();
    if (!area || *area != shop.areaId)
        return false;
    if (!(shop.triggerRadius >= DistanceToSpot(shop)))
        return false;  // NaN fails
    const auto animation = PlayerAnimationId();
    return animation && *animation == shop.gestureAnimationId;
}

// Polls every 10 ms until the menu flag reads `state` or the player has walked away, or
// for at most `limitMs` when that is not 0.
void WaitForMenu(const ShopData& shop, bool state, std::uint32_t limitMs = 0) {
    if (MenuOpenFlag() == state)
        return;
    for (std::uint32_t waited = 0; limitMs == 0 || waited < limitMs; waited += kMenuPollMs) {
        if (HasLeftSpot(shop))
            return;
        SleepMilliseconds(kMenuPollMs);
        if (MenuOpenFlag() == state)
            return;
    }
}

void RunOffer(OfferService& service, ShopData& shop) {
    if (shop.menuType == LineupShop)
        RefreshLineup(*service.directory, service.lineupRows.get(), shop, BestWeaponLevel());
    SleepMilliseconds(kBeforeActionMs);
    if (shop.openValue != 0)
        PlayerRequestValue(shop.openValue);
    RunMenuAction(service, shop);

    WaitForMenu(shop, true, kMenuOpenLimitMs);
    WaitForMenu(shop, false);
    if (MenuOpenFlag() && HasLeftSpot(shop))
        ShowQuotation(service);

    if (shop.closeValue != 0)
        PlayerRequestValue(shop.closeValue);
    if (shop.menuType == LineupShop)
        service.directory->RestoreEdits();
    const auto animation = PlayerAnimationId();
    if (animation && *animation == shop.gestureAnimationId)
        SleepMilliseconds(kGestureGuardMs);
}

}  // namespace

float DistanceToSpot(const ShopData& shop) {
    const auto position = PlayerPosition();
    if (!position)
        return kNoPositionDistance;
    const float dx = shop.spotX - position->first;
    const float dy = shop.spotY - position->second;
    const float dz = shop.spotZ - position->third;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool HasLeftSpot(const ShopData& shop) {
    return DistanceToSpot(shop) > shop.leaveRadius;
}

void RunTriggerLoop() {
    OfferService& service = *publishedService;
    const std::size_t count = service.shops.size();
    while (service.running) {
        bool paced = false;
        for (std::size_t i = 0; i < count; ++i) {
            ShopData* shop = service.shops[i].get();
            if (shop == nullptr)
                continue;
            if (Triggered(*shop))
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
