// Every offer of the vendor, one row each: what builds it, in which batch it is built,
// which setting lets it in and its gesture. The worker launches a batch's open rows in table order
// and collects them in the same order, so the list of offers never depends on which builder
// finishes first. A further offer that sells existing kinds is one builder and one row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "shops/ShopBuilders.h"

namespace brassvane {

using OfferBuilder = std::unique_ptr<ShopData> (*)(const OfferInputs& inputs);

// The setting that lets an offer in.
enum class OfferGate : std::uint8_t {
    Expanded,      // expandedShops is on
    Reduced,       // expandedShops is off
    Always,        // whatever the settings say
    Experimental,  // experimentalFeatures is on
};

// Whether the settings let an offer of this gate in.
constexpr bool GateOpen(OfferGate gate, bool expandedShops, bool experimentalFeatures) {
    switch (gate) {
        case OfferGate::Expanded:
            return expandedShops;
        case OfferGate::Reduced:
            return !expandedShops;
        case OfferGate::Always:
            return true;
        case OfferGate::Experimental:
            return experimentalFeatures;
    }
    return false;
}

// The line of brassVane.ini that lets an offer of this gate in; none for Always.
constexpr const char* SettingThatLetsIn(OfferGate gate) {
    switch (gate) {
        case OfferGate::Expanded:
            return "expandedShops = true";
        case OfferGate::Reduced:
            return "expandedShops = false";
        case OfferGate::Experimental:
            return "experimentalFeatures = true";
        case OfferGate::Always:
            break;
    }
    return nullptr;
}

struct OfferRow {
    const char* name;  // as the log names it
    OfferBuilder build;
    std::uint8_t batch;  // batches are built one after the other, lowest first
    OfferGate gate;
    std::int32_t gesture;  // the one place that says which gesture the offer answers
};

inline constexpr std::array<OfferRow, 9> kOfferTable{{
    {"item shop", BuildItemShop, 0, OfferGate::Expanded, kPointDown},
    {"armour shop", BuildArmorShop, 0, OfferGate::Expanded, kWave},
    {"weapon shop", BuildWeaponShop, 0, OfferGate::Expanded, kPointUp},
    {"reduced item shop", BuildReducedItemShop, 0, OfferGate::Reduced, kPointDown},
    {"infusion menu", BuildInfusionMenu, 1, OfferGate::Always, kBow},
    {"video", BuildVideoCommand, 1, OfferGate::Always, kVideoGesture},
    {"respec menu", BuildRespecMenu, 2, OfferGate::Experimental, kPointForward},
    {"appearance menu", BuildAppearanceMenu, 2, OfferGate::Experimental, kRest},
    {"undead match menu", BuildMatchMenu, 2, OfferGate::Experimental, kJoy},
}};

// The gesture the offer `build` makes answers, as its row says.
constexpr std::int32_t GestureOf(OfferBuilder build) {
    for (const OfferRow& row : kOfferTable) {
        if (row.build == build)
            return row.gesture;
    }
    return 0;
}

}  // namespace brassvane
