#include "shops/LineupRefresh.h"

#include <string>

namespace brassvane {

namespace {

const std::u16string kLineupTable = u"ShopLineupParam";

// A ShopLineupParam row. The names are ours, from what the shop does with each field as
// far as we know it: everything but the item, its value and its category is set so that
// the offer is unlimited and unconditional.
namespace lineup {
constexpr std::uint64_t kItemId = 0;         // the item sold (levelled weapons: base + level)
constexpr std::uint64_t kValue = 4;          // the price the shop asks
constexpr std::uint64_t kMaterialId = 8;     // -1: no material asked for besides the price
constexpr std::uint64_t kEventFlag = 12;     // -1: not hidden behind an event flag
constexpr std::uint64_t kQuantityFlag = 16;  // -1: no flag counting what was bought
constexpr std::int32_t kQuantityAt = 20;     // 16 bits, -1: unlimited stock
constexpr std::uint64_t kNewMark = 22;       // byte
constexpr std::uint64_t kCategory = 23;      // byte: 0 weapon, 1 armour, 2 ring, 3 goods
constexpr std::uint64_t kCostType = 28;      // byte, 0: souls
// 33, unaligned: the price rate as a float. In the game's 36-byte rows its last byte is
// the first byte of the next row; the restore gives that back too.
constexpr std::uint64_t kPriceRateAt33 = 0;  // the operation's offset argument is unused
}  // namespace lineup

// The sold item's own row: its buying prices set to the shop's value and its sell value
// cleared. Per table: where the prices stand and where the sell value stands.
namespace item {
constexpr std::uint64_t kWeaponPrice = 20, kWeaponBasicPrice = 24, kWeaponShopPrice = 556;
constexpr std::uint64_t kWeaponSellValue = 28;
constexpr std::uint64_t kArmorPrice = 20, kArmorBasicPrice = 24, kArmorSellValue = 28;
// The armour's third price field takes one more than the shop's value.
constexpr std::uint64_t kArmorShopPrice = 296;
constexpr std::int32_t kArmorShopPriceAbove = 1;
// The ring's second price is a 32-bit field at the odd offset 61.
constexpr std::uint64_t kRingPrice = 16, kRingShopPriceAt61 = 61, kRingSellValue = 20;
constexpr std::uint64_t kGoodsPrice = 12, kGoodsShopPrice = 112, kGoodsSellValue = 16;
}  // namespace item

void WriteLineupRow(ParamTableDirectory& directory, std::int32_t row, std::uint32_t itemId,
                    std::int32_t itemValue, std::uint8_t category) {
    directory.SetInt32(kLineupTable, row, lineup::kItemId, static_cast<std::int32_t>(itemId));
    directory.SetInt32(kLineupTable, row, lineup::kValue, itemValue);
    directory.ClearInt32(kLineupTable, row, lineup::kMaterialId);
    directory.ClearInt32(kLineupTable, row, lineup::kEventFlag);
    directory.ClearInt32(kLineupTable, row, lineup::kQuantityFlag);
    static_assert(lineup::kQuantityAt == 20, "ClearInt16At20 writes the stock");
    directory.ClearInt16At20(kLineupTable, row);
    directory.SetByte(kLineupTable, row, lineup::kNewMark, 0);
    directory.SetByte(kLineupTable, row, lineup::kCategory, category);
    directory.SetByte(kLineupTable, row, lineup::kCostType, 0);
    directory.SetFloatAt33(kLineupTable, row, lineup::kPriceRateAt33, 1.0f);
}

void WriteItemRow(ParamTableDirectory& directory, const LineupEntry& entry, std::int32_t value) {
    const auto id = static_cast<std::int32_t>(entry.itemId);
    switch (entry.kind) {
        case Weapon:
        case WeaponFullLevel:
        case WeaponHalfLevel:
            directory.SetInt32(u"EquipParamWeapon", id, item::kWeaponPrice, value);
            directory.SetInt32(u"EquipParamWeapon", id, item::kWeaponBasicPrice, value);
            directory.SetInt32(u"EquipParamWeapon", id, item::kWeaponShopPrice, value);
            directory.SetInt32(u"EquipParamWeapon", id, item::kWeaponSellValue, 0);
            break;
        case Armor:
            directory.SetInt32(u"EquipParamProtector", id, item::kArmorPrice, value);
            directory.SetInt32(u"EquipParamProtector", id, item::kArmorBasicPrice, value);
            directory.SetInt32(u"EquipParamProtector", id, item::kArmorShopPrice,
                               value + item::kArmorShopPriceAbove);
            directory.SetInt32(u"EquipParamProtector", id, item::kArmorSellValue, 0);
            break;
        case Ring:
            directory.SetInt32(u"EquipParamAccessory", id, item::kRingPrice, value);
            directory.SetInt32(u"EquipParamAccessory", id, item::kRingShopPriceAt61, value);
            directory.SetInt32(u"EquipParamAccessory", id, item::kRingSellValue, 0);
            break;
        case Goods:
            directory.SetInt32(u"EquipParamGoods", id, item::kGoodsPrice, value);
            directory.SetInt32(u"EquipParamGoods", id, item::kGoodsShopPrice, value);
            directory.SetInt32(u"EquipParamGoods", id, item::kGoodsSellValue, 0);
            break;
        default:
            break;
    }
}

}  // namespace

std::size_t RefreshLineup(ParamTableDirectory& directory, const RowMap* lineupRows, ShopData& shop,
                          std::uint8_t bestLevel) {
    directory.RestoreEdits();

    // Without lineup rows there is nothing to borrow: the shop keeps its former range and
    // nothing is written.
    if (lineupRows == nullptr || lineupRows->empty())
        return 0;

    shop.lineupBegin = static_cast<std::int32_t>(lineupRows->begin()->first);
    if (shop.entries == nullptr || shop.entries->empty())
        return 0;

    std::size_t written = 0;
    auto row = lineupRows->begin();
    for (const LineupEntry& entry : *shop.entries) {
        if (row == lineupRows->end())
            break;
        const auto rowId = static_cast<std::int32_t>(row->first);
        ++row;

        // Only a shop built with upgradeWithMe holds the levelled kinds.
        std::uint32_t bonus = 0;
        if (entry.kind == WeaponFullLevel)
            bonus = bestLevel;
        if (entry.kind == WeaponHalfLevel)
            bonus = bestLevel / 2u;
        const bool levelled = entry.kind == WeaponFullLevel || entry.kind == WeaponHalfLevel;
        const std::uint8_t category = levelled ? std::uint8_t{Weapon} : entry.kind;

        WriteLineupRow(directory, rowId, entry.itemId + bonus, shop.itemValue, category);
        shop.lineupEnd = rowId;
        WriteItemRow(directory, entry, shop.itemValue);
        ++written;
    }
    return written;
}

}  // namespace brassvane
