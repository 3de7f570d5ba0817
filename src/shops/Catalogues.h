// What the shops sell: ID ranges walked or filtered against the game's equipment tables,
// so that a shop offers whatever items of those ranges the running game has, and a fixed
// list for the reduced item shop. The compiler checks their shape below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "shops/ShopData.h"

namespace brassvane {

struct IdRange {
    std::uint32_t first, last;  // both included
};

namespace catalogues {

// Walked with step 1 over EquipParamGoods.
inline constexpr std::array<IdRange, 13> GoodsIdRanges{{
    {100, 102},
    {108, 111},
    {240, 261},
    {270, 351},
    {370, 371},
    {377, 378},
    {380, 388},
    {420, 461},
    {463, 463},
    {500, 524},
    {1000, 1250},
    {2141, 2141},
    {2143, 2143},
}};

// Walked with step 1000 over EquipParamGoods.
inline constexpr std::array<IdRange, 1> GoodsStrideRanges{{{1200000, 3780000}}};

// Walked with step 1 over EquipParamAccessory.
inline constexpr std::array<IdRange, 1> RingIdRanges{{{20000, 21000}}};

// A filter over the rows of EquipParamProtector.
inline constexpr std::array<IdRange, 18> ArmorIdRanges{{
    {19000000, 20000000},
    {20001000, 31003000},
    {32000000, 32000000},
    {32001000, 32003000},
    {40000000, 40003000},
    {40200000, 44003000},
    {46000000, 48003000},
    {48501000, 49003000},
    {50500000, 50503000},
    {52000000, 58503000},
    {60000000, 61503000},
    {63000000, 64503000},
    {66000000, 66503000},
    {67500000, 83500000},
    {84000000, 84500000},
    {85000000, 94003000},
    {96000000, 96003000},
    {98000000, 99003000},
}};

// Walked with step 10000 over EquipParamWeapon: single IDs, then the base IDs (multiples
// of 10000) of the regular weapons, to which a refresh may add the upgrade level.
inline constexpr std::array<IdRange, 20> WeaponIdRanges{{
    {400000, 400000}, {400100, 400100}, {400200, 400200}, {400300, 400300}, {400400, 400400},
    {400500, 400500}, {400600, 400600}, {400700, 400700}, {402000, 402000}, {402200, 402200},
    {402300, 402300}, {402400, 402400}, {404000, 404000}, {404100, 404100}, {404200, 404200},
    {404300, 404300}, {404400, 404400}, {404500, 404500}, {404600, 404600}, {1000000, 23010000},
}};

inline constexpr std::size_t kReducedGoodsCount = 49;
inline constexpr std::array<LineupEntry, 64> ReducedItemCatalogue{{
    {240, Goods},  {241, Goods},  {456, Goods},  {111, Goods},  {261, Goods},  {420, Goods},
    {300, Goods},  {297, Goods},  {299, Goods},  {302, Goods},  {292, Goods},  {280, Goods},
    {272, Goods},  {270, Goods},  {276, Goods},  {311, Goods},  {310, Goods},  {500, Goods},
    {330, Goods},  {331, Goods},  {334, Goods},  {335, Goods},  {336, Goods},  {340, Goods},
    {341, Goods},  {343, Goods},  {350, Goods},  {1000, Goods}, {1001, Goods}, {1002, Goods},
    {1003, Goods}, {1020, Goods}, {1030, Goods}, {1100, Goods}, {1110, Goods}, {1120, Goods},
    {1130, Goods}, {1140, Goods}, {1150, Goods}, {1160, Goods}, {1170, Goods}, {1180, Goods},
    {1190, Goods}, {1200, Goods}, {1210, Goods}, {1220, Goods}, {1230, Goods}, {1240, Goods},
    {1250, Goods}, {20420, Ring}, {20380, Ring}, {20033, Ring}, {20023, Ring}, {20550, Ring},
    {20580, Ring}, {20013, Ring}, {20193, Ring}, {20282, Ring}, {20003, Ring}, {20410, Ring},
    {20150, Ring}, {20160, Ring}, {20460, Ring}, {20470, Ring},
}};

// The number of candidates a walk with this step tests.
template <std::size_t N>
consteval std::size_t CandidateCount(const std::array<IdRange, N>& ranges, std::uint32_t step) {
    std::size_t count = 0;
    for (const IdRange& range : ranges) {
        if (range.first <= range.last)
            count += (range.last - range.first) / step + 1;
    }
    return count;
}

template <std::size_t N>
consteval bool AscendingAndDisjoint(const std::array<IdRange, N>& ranges) {
    for (std::size_t i = 0; i < N; ++i) {
        if (ranges[i].first > ranges[i].last)
            return false;
        if (i > 0 && ranges[i].first <= ranges[i - 1].last)
            return false;
    }
    return true;
}

consteval bool GoodsThenRings() {
    for (std::size_t i = 0; i < ReducedItemCatalogue.size(); ++i) {
        if (ReducedItemCatalogue[i].kind != (i < kReducedGoodsCount ? Goods : Ring))
            return false;
    }
    return true;
}

static_assert(CandidateCount(GoodsIdRanges, 1) == 445);
static_assert(CandidateCount(GoodsStrideRanges, 1000) == 2581);
static_assert(CandidateCount(RingIdRanges, 1) == 1001);
static_assert(CandidateCount(WeaponIdRanges, 10000) == 2221);
static_assert(AscendingAndDisjoint(GoodsIdRanges) && AscendingAndDisjoint(ArmorIdRanges) &&
              AscendingAndDisjoint(WeaponIdRanges));
static_assert(GoodsThenRings());

}  // namespace catalogues
}  // namespace brassvane
