// One offer of the vendor: where and by which gesture it opens, what it opens and, for a
// lineup shop, what it sells. Built once on a task thread, then owned by the offer
// service and read and refreshed only on the worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace brassvane {

// What an offer opens.
enum MenuType : std::uint8_t {
    LineupShop = 0,      // the game's shop over borrowed ShopLineupParam rows
    InfusionMenu = 1,    // MenuOpener07
    RespecMenu = 2,      // MenuOpener13
    AppearanceMenu = 3,  // MenuOpener10
    MatchMenu = 4,       // MenuOpener14
    VideoCommand = 5,    // the command processor opens a video page
};

// What a lineup entry is; 0 to 3 are also the game's item category of a lineup row.
enum EntryKind : std::uint8_t {
    Weapon = 0,
    Armor = 1,
    Ring = 2,
    Goods = 3,
    WeaponFullLevel = 4,  // sold at the player's best weapon level
    WeaponHalfLevel = 5,  // sold at half of it (weapons that upgrade to +5)
};

struct LineupEntry {
    std::uint32_t itemId;  // base row ID in the kind's equipment table, never levelled
    std::uint8_t kind;

    bool operator==(const LineupEntry&) const = default;
};

struct ShopData {
    std::uint8_t menuType = LineupShop;
    std::int32_t areaId = 0;
    std::int32_t gestureAnimationId = 0;
    std::int32_t openValue = 0;   // written to the player's request value before the action
    std::int32_t closeValue = 0;  // and this one after the menu closed or the player left
    std::int32_t itemValue = 0;
    std::int32_t lineupBegin = 0;  // ShopLineupParam row range, set by each refresh
    std::int32_t lineupEnd = 0;
    // The spot, stored as the game's (first, third, second) position components.
    float spotX = 0, spotZ = 0, spotY = 0;
    float triggerRadius = 0;                            // opens at a distance up to this
    float leaveRadius = 0;                              // walked away once farther than this
    std::unique_ptr<std::vector<LineupEntry>> entries;  // lineup shops only
};

}  // namespace brassvane
