#include "service/NearMiss.h"

#include <cmath>

#include "game/HostInterface.h"
#include "log/Log.h"
#include "platform/Platform.h"
#include "settings/Settings.h"
#include "shops/ShopBuilders.h"

namespace brassvane {

namespace {

enum Kind { OutOfReach, NotServed, NotBuilt, NotYet, TooSoon };

// The same near miss as the last one told is told again only after this long.
constexpr std::uint64_t kRepeatAfterMs = 60'000;

// The spot every offer shares, for the times no offer is at hand: before the vendor
// serves, and while it waits out a visit's gesture. Its numbers (area, spot, reach, leave
// radius) are shops/VendorPlace.h, which every offer copies.
const ShopData& VendorSpot() {
    static const ShopData spot = [] {
        ShopData vendor;
        PlaceAtTheVendor(vendor);
        return vendor;
    }();
    return spot;
}

bool InArea(const ShopData& shop, const Approach& approach) {
    return approach.area && *approach.area == shop.areaId;
}

bool WithinReach(const ShopData& shop, const Approach& approach) {
    return shop.triggerRadius >= approach.distance;  // NaN fails
}

// "point down (item shop)": the gesture, and the offer it asks for.
std::string Described(std::int32_t gesture) {
    const OfferRow* offer = OfferForGesture(gesture);
    return Format("%s (%s)", GestureName(gesture), offer != nullptr ? offer->name : "no offer");
}

// "1.52 from the vendor's spot", or why there is no distance to give.
std::string HowFar(float distance) {
    if (distance == kNoPositionDistance)
        return "where the game gives no position of the player";
    if (distance != distance)
        return "where the game gives a position that is not a number";
    return Format("%.2f from the vendor's spot", static_cast<double>(distance));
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

Approach ApproachTo(const ShopData& shop) {
    return {PlayerAreaId(), DistanceToSpot(shop), PlayerAnimationId()};
}

bool Answers(const ShopData& shop, const Approach& approach) {
    return InArea(shop, approach) && WithinReach(shop, approach) &&
           approach.animation == shop.gestureAnimationId;
}

const OfferRow* OfferForGesture(std::int32_t gesture, std::span<const OfferRow> offers) {
    const OfferRow* first = nullptr;
    for (const OfferRow& row : offers) {
        if (row.gesture != gesture)
            continue;
        if (GateOpen(row.gate, settings.expandedShops, settings.experimentalFeatures))
            return &row;
        if (first == nullptr)
            first = &row;
    }
    return first;
}

std::optional<std::int32_t> NearMisses::Unjudged(const std::optional<std::int32_t>& animation) {
    if (!animation || GestureName(*animation) == nullptr) {
        judged_.reset();  // no gesture now: the next one is a new one
        return std::nullopt;
    }
    if (judged_ == animation)
        return std::nullopt;
    return animation;
}

void NearMisses::Tell(std::int32_t gesture, int kind, const std::string& line) {
    judged_ = gesture;
    const std::uint64_t now = SteadyMilliseconds();
    if (gesture == lastGesture_ && kind == lastKind_ && now - lastToldMs_ < kRepeatAfterMs)
        return;
    lastGesture_ = gesture;
    lastKind_ = kind;
    lastToldMs_ = now;
    Log(line);
}

void NearMisses::AtOffer(const ShopData& shop, const Approach& approach,
                         const std::vector<std::unique_ptr<ShopData>>& served) {
    const auto gesture = Unjudged(approach.animation);
    // Outside the offer's area (Firelink Shrine) a gesture is none of the vendor's affair.
    if (!gesture || !InArea(shop, approach))
        return;
    const ShopData* offer = nullptr;
    for (const auto& candidate : served) {
        if (candidate && candidate->gestureAnimationId == *gesture)
            offer = candidate.get();
    }
    if (offer == nullptr) {
        if (!WithinReach(shop, approach))
            return;  // far off, it may be meant for another player
        const OfferRow* row = OfferForGesture(*gesture);
        const char* setting = row != nullptr ? SettingThatLetsIn(row->gate) : nullptr;
        if (setting != nullptr &&
            !GateOpen(row->gate, settings.expandedShops, settings.experimentalFeatures)) {
            Tell(*gesture, NotServed,
                 Format("visit: %s made at the vendor's spot, but the vendor does not serve "
                        "it with these settings: %s in brassVane.ini serves it",
                        Described(*gesture).c_str(), setting));
        } else {
            Tell(*gesture, NotBuilt,
                 Format("visit: %s made at the vendor's spot, but that offer could not be "
                        "built (see the \"offer\" lines above)",
                        Described(*gesture).c_str()));
        }
        return;
    }
    // Judged at the test of its own offer, with what that test read.
    if (offer != &shop)
        return;
    if (Answers(shop, approach)) {
        judged_ = gesture;  // served: the visit's lines tell the rest
        return;
    }
    Tell(*gesture, OutOfReach,
         Format("visit: %s made %s; the vendor answers within %.1f", Described(*gesture).c_str(),
                HowFar(approach.distance).c_str(), static_cast<double>(shop.triggerRadius)));
}

std::optional<std::int32_t> NearMisses::UnjudgedAtTheSpot() {
    const ShopData& spot = VendorSpot();
    const Approach approach = ApproachTo(spot);
    const auto gesture = Unjudged(approach.animation);
    if (!gesture || !InArea(spot, approach) || !WithinReach(spot, approach))
        return std::nullopt;
    return gesture;
}

void NearMisses::BeforeServing(const std::string& waitingFor) {
    if (const auto gesture = UnjudgedAtTheSpot()) {
        Tell(*gesture, NotYet,
             Format("visit: %s made at the vendor's spot before the vendor serves: %s",
                    Described(*gesture).c_str(), waitingFor.c_str()));
    }
}

void NearMisses::DuringGuard() {
    if (const auto gesture = UnjudgedAtTheSpot()) {
        Tell(*gesture, TooSoon,
             Format("visit: %s made while the vendor waits for the last visit's gesture to "
                    "end; it answers a gesture made after that",
                    Described(*gesture).c_str()));
    }
}

}  // namespace brassvane
