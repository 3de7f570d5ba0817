#include "shops/LineupRefresh.h"

#include <string>

#include "game/HostInterface.h"
#include "settings/Settings.h"

namespace brassvane {

namespace {

const std::u16string kLineupTable = u"ShopLineupParam";

// A borrowed lineup row: the item, its value and category, with stock, event flags and
// price modifiers neutralised. The float at 33 is unaligned, and in the game's 36-byte
// rows its last byte is the first byte of the next row; the restore gives that back too.
void WriteLineupRow(ParamTableDirectory& directory, std::int32_t row, std::uint32_t itemId,
                    std::int32_t itemValue, std::uint8_t category) {
    directory.SetInt32(kLineupTable, row, 0, static_cast<std::int32_t>(itemId));
    directory.SetInt32(kLineupTable, row, 4, itemValue);
    directory.ClearInt32(kLineupTable, row, 8);
    directory.ClearInt32(kLineupTable, row, 12);
    directory.ClearInt32(kLineupTable, row, 16);
    directory.ClearInt16At20(kLineupTable, row);
    directory.SetByte(kLineupTable, row, 22, 0);
    directory.SetByte(kLineupTable, row, 23, category);
    directory.SetByte(kLineupTable, row, 28, 0);
    directory.SetFloatAt33(kLineupTable, row, 0, 1.0f);
}

// The sold item's own row: its prices set to the shop's value, its sell value cleared.
// The ring write at 61 is a 32-bit write at that odd offset.
void WriteItemRow(ParamTableDirectory& directory, const LineupEntry& entry, std::int32_t value) {
    const auto id = static_cast<std::int32_t>(entry.itemId);
    switch (entry.kind) {
        case Weapon:
        case WeaponFullLevel:
        case WeaponHalfLevel:
            directory.SetInt32(u"EquipParamWeapon", id, 20, value);
            directory.SetInt32(u"EquipParamWeapon", id, 24, value);
            directory.SetInt32(u"EquipParamWeapon", id, 556, value);
            directory.SetInt32(u"EquipParamWeapon", id, 28, 0);
            break;
        case Armor:
            directory.SetInt32(u"EquipParamProtector", id, 20, value);
            directory.SetInt32(u"EquipParamProtector", id, 24, value);
            directory.SetInt32(u"EquipParamProtector", id, 296, value + 1);
            directory.SetInt32(u"EquipParamProtector", id, 28, 0);
            break;
        case Ring:
            directory.SetInt32(u"EquipParamAccessory", id, 16, value);
            directory.SetInt32(u"EquipParamAccessory", id, 61, value);
            directory.SetInt32(u"EquipParamAccessory", id, 20, 0);
            break;
        case Goods:
            directory.SetInt32(u"EquipParamGoods", id, 12, value);
            directory.SetInt32(u"EquipParamGoods", id, 112, value);
            directory.SetInt32(u"EquipParamGoods", id, 16, 0);
            break;
        default:
            break;
    }
}

}  // namespace

void RefreshLineup(OfferService& service, ShopData& shop) {
    ParamTableDirectory& directory = *service.directory;
    directory.RestoreEdits();

    // Without lineup rows there is nothing to borrow: the shop keeps its former range and
    // nothing is written.
    if (service.lineupRows == nullptr || service.lineupRows->empty())
        return;

    const std::uint8_t level = BestWeaponLevel();
    const auto half = static_cast<std::uint8_t>(level / 2);
    shop.lineupBegin = static_cast<std::int32_t>(service.lineupRows->begin()->first);
    if (shop.entries == nullptr || shop.entries->empty())
        return;

    auto row = service.lineupRows->begin();
    for (const LineupEntry& entry : *shop.entries) {
        if (row == service.lineupRows->end())
            break;
        const auto rowId = static_cast<std::int32_t>(row->first);
        ++row;

        std::uint32_t bonus = 0;
        if (settings.upgradeWithMe && entry.kind == WeaponFullLevel)
            bonus = level;
        if (settings.upgradeWithMe && entry.kind == WeaponHalfLevel)
            bonus = half;
        const bool levelled = entry.kind == WeaponFullLevel || entry.kind == WeaponHalfLevel;
        const std::uint8_t category = levelled ? std::uint8_t{Weapon} : entry.kind;

        WriteLineupRow(directory, rowId, entry.itemId + bonus, shop.itemValue, category);
        shop.lineupEnd = rowId;
        WriteItemRow(directory, entry, shop.itemValue);
    }
}

}  // namespace brassvane
