#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <utility>
#include <vector>

#include "fixtures/Ds3RowIds.h"
#include "shops/Catalogues.h"
#include "shops/OfferTable.h"
#include "shops/ShopBuilders.h"
#include "shops/ShopFixture.h"

namespace brassvane {
namespace {

using testing::IndexedRepository;
using testing::ParamRepository;
using Entries = std::vector<LineupEntry>;
namespace ds3 = testing::ds3;

// The IDs of a table's data file inside [first, last] that satisfy `keep`, ascending.
template <std::size_t N, typename Keep>
Entries FromData(const std::uint32_t (&ids)[N], std::uint32_t first, std::uint32_t last,
                 std::uint8_t kind, Keep keep) {
    std::set<std::uint32_t> sorted(std::begin(ids), std::end(ids));
    Entries entries;
    for (const std::uint32_t id : sorted) {
        if (id >= first && id <= last && keep(id))
            entries.push_back({id, kind});
    }
    return entries;
}
const auto kAny = [](std::uint32_t) { return true; };

Entries Concat(std::initializer_list<Entries> parts) {
    Entries all;
    for (const Entries& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The item shop from the data files: the goods of the step-1 ranges in ascending order,
// the goods at multiples of 1000 from 1200000 to 3780000, then the rings of 20000-21000.
Entries ExpectedItemShop() {
    const auto inGoodsRanges = [](std::uint32_t id) {
        return std::any_of(catalogues::GoodsIdRanges.begin(), catalogues::GoodsIdRanges.end(),
                           [id](const IdRange& r) { return r.first <= id && id <= r.last; });
    };
    return Concat({FromData(ds3::kEquipParamGoods, 0, 0xFFFFFFFF, Goods, inGoodsRanges),
                   FromData(ds3::kEquipParamGoods, 1200000, 3780000, Goods,
                            [](std::uint32_t id) { return id % 1000 == 0; }),
                   FromData(ds3::kEquipParamAccessory, 20000, 21000, Ring, kAny)});
}

Entries ExpectedWeaponShop(bool upgradeWithMe) {
    Entries singles;
    const std::set<std::uint32_t> weapons(std::begin(ds3::kEquipParamWeapon),
                                          std::end(ds3::kEquipParamWeapon));
    for (const std::uint32_t id :
         {400000u, 400100u, 400200u, 400300u, 400400u, 400500u, 400600u, 400700u, 402000u, 402200u,
          402300u, 402400u, 404000u, 404100u, 404200u, 404300u, 404400u, 404500u, 404600u}) {
        if (weapons.count(id))
            singles.push_back({id, Weapon});
    }
    Entries all = Concat({singles, FromData(ds3::kEquipParamWeapon, 1000000, 23010000, Weapon,
                                            [](std::uint32_t id) { return id % 10000 == 0; })});
    if (upgradeWithMe) {
        for (LineupEntry& entry : all) {
            const std::int32_t materials = ParamRepository::WeaponMaterialSet(entry.itemId);
            if (entry.itemId == 11040000)
                continue;
            if (materials == 0)
                entry.kind = WeaponFullLevel;
            if (materials == 2000 || materials == 2200)
                entry.kind = WeaponHalfLevel;
        }
    }
    return all;
}

bool InArmorRanges(std::uint32_t id) {
    return std::any_of(catalogues::ArmorIdRanges.begin(), catalogues::ArmorIdRanges.end(),
                       [id](const IdRange& r) { return r.first <= id && id <= r.last; });
}

TEST(ShopBuilders, ItemShopSellsStepGoodsThenStrideGoodsThenRings) {
    const IndexedRepository published;
    const auto shop = BuildItemShop(published.Inputs());
    ASSERT_NE(shop->entries, nullptr);
    const Entries expected = ExpectedItemShop();
    ASSERT_FALSE(expected.empty()) << "the data files must reach the test";
    EXPECT_EQ(*shop->entries, expected);
}

TEST(ShopBuilders, ArmorShopSellsTheRowsInsideTheRangesInAscendingOrder) {
    const IndexedRepository published;
    const auto shop = BuildArmorShop(published.Inputs());
    ASSERT_NE(shop->entries, nullptr);
    const Entries expected =
        FromData(ds3::kEquipParamProtector, 0, 0xFFFFFFFF, Armor, InArmorRanges);
    ASSERT_FALSE(expected.empty()) << "the data files must reach the test";
    EXPECT_EQ(*shop->entries, expected);
}

TEST(ShopBuilders, WeaponKindsFollowTheMaterialSetOnlyWithUpgradeWithMe) {
    for (const bool upgradeWithMe : {false, true}) {
        SCOPED_TRACE(upgradeWithMe ? "upgradeWithMe on" : "upgradeWithMe off");
        const IndexedRepository published;
        const auto shop = BuildWeaponShop(published.Inputs(upgradeWithMe));
        ASSERT_NE(shop->entries, nullptr);
        const Entries expected = ExpectedWeaponShop(upgradeWithMe);
        ASSERT_FALSE(expected.empty()) << "the data files must reach the test";
        EXPECT_EQ(*shop->entries, expected);
    }
}

TEST(ShopBuilders, ExceptionalWeaponAndUnusualMaterialsStayUnlevelled) {
    const IndexedRepository published;
    const std::size_t weapons = published.repository->TableIndex(u"EquipParamWeapon");
    // 11040000 reads as regular; the others are given unusual material sets, two of them
    // with the regular and a half-path value in their low 16 bits: the field is 32 bits.
    ASSERT_EQ(ParamRepository::WeaponMaterialSet(11040000), 0);
    const std::pair<std::uint32_t, std::int32_t> unusual[] = {
        {1010000, -1}, {1020000, 2100}, {1040000, 0x10000}, {1060000, 0x10000 + 2000}};
    for (const auto& [id, materials] : unusual) {
        ASSERT_NE(published.repository->Row(weapons, id), nullptr) << id;
        std::memcpy(published.repository->Row(weapons, id) + 88, &materials, 4);
    }
    const auto shop = BuildWeaponShop(published.Inputs(true));
    for (const LineupEntry& entry : *shop->entries) {
        if (entry.itemId == 11040000 || entry.itemId == 1010000 || entry.itemId == 1020000 ||
            entry.itemId == 1040000 || entry.itemId == 1060000) {
            EXPECT_EQ(entry.kind, Weapon) << entry.itemId;
        }
    }
}

// The armour ranges written out here once more, apart from the code's own table, with an
// ID at each end of each range and one just outside: a wrong bound in either shows.
TEST(ShopBuilders, ArmorShopSellsBothEndsOfEachRangeAndNothingJustOutside) {
    const std::uint32_t ranges[][2] = {
        {19000000, 20000000}, {20001000, 31003000}, {32000000, 32000000}, {32001000, 32003000},
        {40000000, 40003000}, {40200000, 44003000}, {46000000, 48003000}, {48501000, 49003000},
        {50500000, 50503000}, {52000000, 58503000}, {60000000, 61503000}, {63000000, 64503000},
        {66000000, 66503000}, {67500000, 83500000}, {84000000, 84500000}, {85000000, 94003000},
        {96000000, 96003000}, {98000000, 99003000},
    };
    std::set<std::uint32_t> ids, sold;
    for (const auto& range : ranges) {
        ids.insert({range[0] - 1, range[0], range[1], range[1] + 1});
        sold.insert({range[0], range[1]});
    }
    for (const auto& range : ranges) {  // neighbours that touch another range are sold
        for (const auto& other : ranges) {
            for (const std::uint32_t id : {range[0] - 1, range[1] + 1}) {
                if (other[0] <= id && id <= other[1])
                    sold.insert(id);
            }
        }
    }
    ParamRepository repository({{u"EquipParamProtector", 400, {ids.begin(), ids.end()}}});
    ParamTableDirectory directory(repository.ParamListVariable());
    directory.BuildIndex();
    const auto shop = BuildArmorShop({&directory, false});
    Entries expected;
    for (const std::uint32_t id : sold)
        expected.push_back({id, Armor});
    EXPECT_EQ(*shop->entries, expected);
}

TEST(ShopBuilders, ReducedItemShopIsTheFixedCatalogueAndEveryItemExists) {
    const IndexedRepository published;
    const auto shop = BuildReducedItemShop(published.Inputs());
    ASSERT_NE(shop->entries, nullptr);
    EXPECT_EQ(*shop->entries, Entries(catalogues::ReducedItemCatalogue.begin(),
                                      catalogues::ReducedItemCatalogue.end()));
    for (const LineupEntry& entry : *shop->entries) {
        const char16_t* table = entry.kind == Goods ? u"EquipParamGoods" : u"EquipParamAccessory";
        EXPECT_NE(published.directory->FindRow(table, static_cast<std::int32_t>(entry.itemId)),
                  nullptr)
            << entry.itemId;
    }
}

// Which gesture opens which offer is the offer table's to say (a change of gesture is a
// change of its row): here, that each is a gesture the game knows and no two offers share
// one, but for the reduced item shop, which stands in for the item shop.
TEST(ShopBuilders, EveryOfferSharesTheSpotAndHasItsOwnGesture) {
    const IndexedRepository published;
    struct Expected {
        OfferBuilder build;
        std::uint8_t menuType;
        std::int32_t openValue, closeValue;
    };
    const Expected offers[] = {
        {BuildItemShop, LineupShop, 0, 0},
        {BuildArmorShop, LineupShop, 0, 0},
        {BuildWeaponShop, LineupShop, 0, 0},
        {BuildReducedItemShop, LineupShop, 0, 0},
        {BuildInfusionMenu, InfusionMenu, 0, 0},
        {BuildVideoCommand, VideoCommand, 0, 0},
        {BuildRespecMenu, RespecMenu, 90250, 90260},
        {BuildAppearanceMenu, AppearanceMenu, 90850, 68012},
        {BuildMatchMenu, MatchMenu, 0, 0},
    };
    std::set<std::int32_t> gestures;
    for (const Expected& expected : offers) {
        const auto shop = expected.build(published.Inputs());
        SCOPED_TRACE(shop->gestureAnimationId);
        EXPECT_EQ(shop->menuType, expected.menuType);
        EXPECT_NE(GestureName(shop->gestureAnimationId), nullptr) << "a gesture the game knows";
        EXPECT_EQ(shop->openValue, expected.openValue);
        EXPECT_EQ(shop->closeValue, expected.closeValue);
        EXPECT_EQ(shop->entries != nullptr, expected.menuType == LineupShop);
        EXPECT_EQ(shop->areaId, 400102);
        EXPECT_EQ(shop->itemValue, 1);
        EXPECT_EQ(shop->lineupBegin, 1);
        EXPECT_EQ(shop->lineupEnd, 1);
        EXPECT_EQ(shop->spotX, 303.920593f);
        EXPECT_EQ(shop->spotZ, 595.123352f);
        EXPECT_EQ(shop->spotY, -34.8063698f);
        // The reach is the vendor's to tune; the spot is a fact of the game.
        EXPECT_EQ(shop->triggerRadius, kTriggerRadius);
        EXPECT_EQ(shop->leaveRadius, kLeaveRadius);
        if (expected.build != BuildReducedItemShop)
            gestures.insert(shop->gestureAnimationId);
    }
    EXPECT_EQ(gestures.size(), 8u) << "an offer's gesture opens that offer alone";
    EXPECT_EQ(BuildReducedItemShop(published.Inputs())->gestureAnimationId,
              BuildItemShop(published.Inputs())->gestureAnimationId)
        << "the reduced item shop stands in for the item shop";
}

// The table knows each offer's gesture before it is built (the log tells a gesture of an
// offer the settings leave out): the very gesture its builder gives it, and a name for it.
TEST(OfferTable, EachRowsGestureIsTheOneItsBuilderGives) {
    const IndexedRepository published;
    for (const OfferRow& row : kOfferTable) {
        EXPECT_EQ(row.build(published.Inputs())->gestureAnimationId, row.gesture) << row.name;
        EXPECT_NE(GestureName(row.gesture), nullptr) << row.name;
    }
    EXPECT_EQ(GestureName(0), nullptr);
}

// The three expanded shops share the directory from three threads. Run under
// ThreadSanitizer too; the results must not depend on how the lookups interleave.
TEST(ShopBuilders, ExpandedShopsBuiltConcurrentlyMatchTheSerialResults) {
    Entries serial[3];
    {
        const IndexedRepository published;
        serial[0] = *BuildItemShop(published.Inputs())->entries;
        serial[1] = *BuildArmorShop(published.Inputs())->entries;
        serial[2] = *BuildWeaponShop(published.Inputs())->entries;
    }
    for (int round = 0; round < 4; ++round) {
        const IndexedRepository published;  // fresh caches each round
        const OfferInputs inputs = published.Inputs();
        auto item = std::async(std::launch::async, BuildItemShop, std::cref(inputs));
        auto armor = std::async(std::launch::async, BuildArmorShop, std::cref(inputs));
        auto weapon = std::async(std::launch::async, BuildWeaponShop, std::cref(inputs));
        EXPECT_EQ(*item.get()->entries, serial[0]);
        EXPECT_EQ(*armor.get()->entries, serial[1]);
        EXPECT_EQ(*weapon.get()->entries, serial[2]);
    }
}

}  // namespace
}  // namespace brassvane
