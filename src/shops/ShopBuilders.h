// The nine offers of the vendor. Each builder makes one new record; the lineup shops
// fill theirs from the game's equipment tables through the directory they are handed.
#pragma once

#include <memory>
#include <string>

#include "params/ParamTableDirectory.h"
#include "shops/ShopData.h"
#include "shops/VendorPlace.h"

namespace brassvane {

// The game's gestures, by their animation IDs; which offer answers which is its row's
// (OfferTable.h).
inline constexpr std::int32_t kPointDown = 80300;
inline constexpr std::int32_t kWave = 81100;
inline constexpr std::int32_t kPointUp = 80200;
inline constexpr std::int32_t kBow = 81000;
inline constexpr std::int32_t kVideoGesture = 206038700;
inline constexpr std::int32_t kPointForward = 80500;
inline constexpr std::int32_t kRest = 81800;
inline constexpr std::int32_t kJoy = 81400;

// What a builder reads. The directory is shared by the builders that run at once; the
// menus need neither field.
struct OfferInputs {
    ParamTableDirectory* directory = nullptr;
    bool upgradeWithMe = false;  // weapons are sold at the player's best level
};

// Every offer stands at the vendor (VendorPlace.h): in its area, at its spot, with its reach.
void PlaceAtTheVendor(ShopData& shop);

// The offer's name as the log gives it: its row's and its gesture's, "armour shop (wave)".
std::string OfferName(const ShopData& shop);
// A gesture's name as the game's gesture menu gives it ("point down"); null for an
// animation that is none of the vendor's.
const char* GestureName(std::int32_t animation);

// Expanded shops.
std::unique_ptr<ShopData> BuildItemShop(const OfferInputs& inputs);
std::unique_ptr<ShopData> BuildArmorShop(const OfferInputs& inputs);
std::unique_ptr<ShopData> BuildWeaponShop(const OfferInputs& inputs);
// In their place when the expanded shops are off.
std::unique_ptr<ShopData> BuildReducedItemShop(const OfferInputs& inputs);
// Always there.
std::unique_ptr<ShopData> BuildInfusionMenu(const OfferInputs& inputs);
std::unique_ptr<ShopData> BuildVideoCommand(const OfferInputs& inputs);
// Experimental.
std::unique_ptr<ShopData> BuildRespecMenu(const OfferInputs& inputs);
std::unique_ptr<ShopData> BuildAppearanceMenu(const OfferInputs& inputs);
std::unique_ptr<ShopData> BuildMatchMenu(const OfferInputs& inputs);

}  // namespace brassvane
