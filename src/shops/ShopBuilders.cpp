/*
 * Builds the vendor's offers as ShopData records, each builder returning one new record that its
 * caller owns. A builder finds its gesture by looking up its own function pointer in kOfferTable,
 * so one without a row there gets gesture 0. The item, armour and weapon shops also query the
 * equipment tables and need a non-null directory; the other builders read nothing from their
 * inputs. Entries hold base IDs and a kind, and RefreshLineup later turns these into shop rows and
 * adds weapon levels.
 */
#include "shops/ShopBuilders.h"

#include <span>
#include <string>

#include "game/HostMemory.h"
#include "params/ParamTableDirectory.h"
#include "shops/Catalogues.h"
#include "shops/OfferTable.h"

namespace brassvane {

namespace {

// Weapons whose material set (the signed 32-bit value at 88 of the row) is one of these
// upgrade along the +5 paths; 0 is the regular +10 path.
constexpr std::ptrdiff_t kMaterialSetOffset = 88;
constexpr std::int32_t kRegularMaterials = 0;
constexpr std::int32_t kHalfPathMaterials[] = {2000, 2200};
// A weapon whose row names the regular materials but which the shop sells unlevelled.
constexpr std::uint32_t kNeverLevelledWeapon = 11040000;

// Request values the experimental menus write to the player before opening and after
// closing them (see PlayerRequestValue).
constexpr std::int32_t kRespecOpen = 90250, kRespecClose = 90260;
constexpr std::int32_t kAppearanceOpen = 90850, kAppearanceClose = 68012;

// The row range 1 to 1 only holds the place until RefreshLineup sets the real one, and itemValue 1
// is the price it writes for each item. Only a LineupShop gets an entry list; for other menu types
// entries stays null.
std::unique_ptr<ShopData> NewOffer(std::uint8_t menuType, std::int32_t gesture,
                                   std::int32_t openValue = 0, std::int32_t closeValue = 0) {
    auto shop = std::make_unique<ShopData>();
    shop->menuType = menuType;
    PlaceAtTheVendor(*shop);
    shop->gestureAnimationId = gesture;
    shop->openValue = openValue;
    shop->closeValue = closeValue;
    shop->itemValue = 1;
    shop->lineupBegin = 1;
    shop->lineupEnd = 1;
    if (menuType == LineupShop)
        shop->entries = std::make_unique<std::vector<LineupEntry>>();
    return shop;
}

// Calls found(id, row) for first, first + step, ... up to last, where the table has a row.
template <typename Found>
void WalkRanges(ParamTableDirectory& directory, std::span<const IdRange> ranges, std::uint32_t step,
                const std::u16string& table, Found found) {
    for (const IdRange& range : ranges) {
        // 64 bits, so that a range ending near the top of the ID space cannot wrap.
        for (std::uint64_t id = range.first; id <= range.last; id += step) {
            // Nothing is lost in this cast, since id never exceeds the 32-bit range.last. With
            // step 10000, the range 400100 to 400100 tests one ID, and 1000000 to 23010000 tests
            // 2202.
            const auto candidate = static_cast<std::uint32_t>(id);
            if (std::uint8_t* row = directory.FindRow(table, static_cast<std::int32_t>(candidate)))
                found(candidate, row);
        }
    }
}

std::uint8_t WeaponKind(bool upgradeWithMe, std::uint32_t id, const std::uint8_t* row) {
    // Decided before the row is read: with upgradeWithMe off, every weapon stays at its base ID.
    if (!upgradeWithMe || id == kNeverLevelledWeapon)
        return Weapon;
    const auto materials = ReadHost<std::int32_t>(row + kMaterialSetOffset);
    if (materials == kRegularMaterials)
        return WeaponFullLevel;
    for (const std::int32_t halfPath : kHalfPathMaterials) {
        if (materials == halfPath)
            return WeaponHalfLevel;
    }
    // Any other material set is sold unlevelled.
    return Weapon;
}

}  // namespace

void PlaceAtTheVendor(ShopData& shop) {
    shop.areaId = kVendorAreaId;
    shop.spotX = kVendorSpotX;
    shop.spotZ = kVendorSpotZ;
    shop.spotY = kVendorSpotY;
    shop.triggerRadius = kTriggerRadius;
    shop.leaveRadius = kLeaveRadius;
}

const char* GestureName(std::int32_t animation) {
    switch (animation) {
        case kPointDown:
            return "point down";
        case kWave:
            return "wave";
        case kPointUp:
            return "point up";
        case kBow:
            return "bow";
        case kPointForward:
            return "point forward";
        case kRest:
            return "rest";
        case kJoy:
            return "joy";
        case kVideoGesture:
            return "the animation 206038700";
        default:
            return nullptr;
    }
}

std::string OfferName(const ShopData& shop) {
    for (const OfferRow& row : kOfferTable) {
        if (row.gesture != shop.gestureAnimationId)
            continue;
        // The video's animation is none of the game's gesture menu: its name is the row's.
        if (shop.menuType == VideoCommand)
            return row.name;
        // GestureName must know the gesture of every row that gets here: its null for an unknown
        // animation cannot be appended to a string.
        return std::string(row.name) + " (" + GestureName(row.gesture) + ")";
    }
    return "unknown offer";
}

std::unique_ptr<ShopData> BuildItemShop(const OfferInputs& inputs) {
    auto shop = NewOffer(LineupShop, GestureOf(BuildItemShop));
    auto& entries = *shop->entries;
    // Makes a callback for WalkRanges that tags each found ID with the given kind. It ignores the
    // row, because the row's existence is enough to sell the item.
    const auto append = [&entries](std::uint8_t kind) {
        return [&entries, kind](std::uint32_t id, const std::uint8_t*) {
            entries.push_back({id, kind});
        };
    };
    ParamTableDirectory& directory = *inputs.directory;
    // The order of these walks is the order of the shop. RefreshLineup stops when the lineup rows
    // run out, so rings are the first to be dropped.
    WalkRanges(directory, catalogues::GoodsIdRanges, 1, u"EquipParamGoods", append(Goods));
    WalkRanges(directory, catalogues::GoodsStrideRanges, 1000, u"EquipParamGoods", append(Goods));
    WalkRanges(directory, catalogues::RingIdRanges, 1, u"EquipParamAccessory", append(Ring));
    return shop;
}

std::unique_ptr<ShopData> BuildArmorShop(const OfferInputs& inputs) {
    const std::unique_ptr<RowMap> rows = inputs.directory->IndexRows(u"EquipParamProtector");
    auto shop = NewOffer(LineupShop, GestureOf(BuildArmorShop));
    for (const auto& [id, row] : *rows) {
        for (const IdRange& range : catalogues::ArmorIdRanges) {
            // The ranges are checked at compile time to be disjoint, so a row matches at most once
            // and is not listed twice. ID 20000500, for example, falls between the first two
            // ranges and is left out.
            if (range.first <= id && id <= range.last)
                shop->entries->push_back({id, Armor});
        }
    }
    return shop;
}

std::unique_ptr<ShopData> BuildWeaponShop(const OfferInputs& inputs) {
    auto shop = NewOffer(LineupShop, GestureOf(BuildWeaponShop));
    WalkRanges(*inputs.directory, catalogues::WeaponIdRanges, 10000, u"EquipParamWeapon",
               [&shop, &inputs](std::uint32_t id, const std::uint8_t* row) {
                   // The base ID is stored even for levelled kinds. At best level 7, a refresh
                   // sells base 1000000 as 1000007 if it is WeaponFullLevel, or as 1000003 if it
                   // is WeaponHalfLevel.
                   shop->entries->push_back({id, WeaponKind(inputs.upgradeWithMe, id, row)});
               });
    return shop;
}

std::unique_ptr<ShopData> BuildReducedItemShop(const OfferInputs&) {
    auto shop = NewOffer(LineupShop, GestureOf(BuildReducedItemShop));
    // Copied as it stands, without testing whether the game's tables have these IDs.
    shop->entries->assign(catalogues::ReducedItemCatalogue.begin(),
                          catalogues::ReducedItemCatalogue.end());
    return shop;
}

std::unique_ptr<ShopData> BuildInfusionMenu(const OfferInputs&) {
    return NewOffer(InfusionMenu, GestureOf(BuildInfusionMenu));
}

std::unique_ptr<ShopData> BuildVideoCommand(const OfferInputs&) {
    return NewOffer(VideoCommand, GestureOf(BuildVideoCommand));
}

std::unique_ptr<ShopData> BuildRespecMenu(const OfferInputs&) {
    return NewOffer(RespecMenu, GestureOf(BuildRespecMenu), kRespecOpen, kRespecClose);
}

std::unique_ptr<ShopData> BuildAppearanceMenu(const OfferInputs&) {
    return NewOffer(AppearanceMenu, GestureOf(BuildAppearanceMenu), kAppearanceOpen,
                    kAppearanceClose);
}

std::unique_ptr<ShopData> BuildMatchMenu(const OfferInputs&) {
    // Both request values keep their default of 0 here, unlike in the respec and appearance menus.
    return NewOffer(MatchMenu, GestureOf(BuildMatchMenu));
}

}  // namespace brassvane
