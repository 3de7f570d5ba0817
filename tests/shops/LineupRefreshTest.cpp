/*
 * Exercises the write and undo cycle of a shop refresh on parameter tables. A refresh lays a
 * shop's entries over the lowest lineup rows, edits the item row each written entry names and sets
 * the shop's lineup range; RestoreEdits on the directory then puts the old bytes back. One fixture
 * works on the full tables, the other on a tiny pair with fewer lineup rows than entries, or none.
 * A refresh starts by restoring the one before it, so several can run in a row and a single
 * RestoreEdits still undoes them all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "shops/LineupRefresh.h"
#include "shops/ShopBuilders.h"
#include "shops/ShopFixture.h"

namespace brassvane {
namespace {

using testing::IndexedRepository;
using testing::ParamRepository;
using Bytes = std::vector<std::uint8_t>;

std::unique_ptr<ShopData> ShopOf(std::vector<LineupEntry> entries) {
    // Empty inputs are enough here because this shop's entries are a fixed catalogue; they are
    // then replaced, while the shop's other fields keep what the builder gave them.
    auto shop = BuildReducedItemShop({});
    *shop->entries = std::move(entries);
    return shop;
}

// What a refresh must leave in the tables, written out field by field on copies of them.
class ExpectedTables {
  public:
    explicit ExpectedTables(const ParamRepository& repository) : repository_(repository) {
        for (std::size_t t = 0; t < 10; ++t)
            tables_[t] = repository.Snapshot(t);
    }
    // The type of the value decides how many bytes change: a plain 7 is an int and covers four,
    // std::uint8_t{0} covers one. Callers must therefore spell out the width of the field. The row
    // must exist, since its address is used unchecked.
    template <typename T>
    void Put(const std::u16string& table, std::uint32_t row, std::size_t offset, T value) {
        const std::size_t t = repository_.TableIndex(table);
        // The row's address in the live table, less the start of that table, gives a position that
        // holds in the copy too.
        const auto at =
            static_cast<std::size_t>(repository_.Row(t, row) - repository_.ParamData(t));
        // Some fields are not aligned, such as the int at offset 61 of an accessory row, so the
        // bytes are copied rather than assigned through a pointer.
        std::memcpy(tables_[t].data() + at + offset, &value, sizeof value);
    }
    const Bytes& Table(const std::u16string& name) { return tables_[repository_.TableIndex(name)]; }

  private:
    const ParamRepository& repository_;
    std::map<std::size_t, Bytes> tables_;
};

class Refresh : public ::testing::Test {
  protected:
    Refresh() { before_ = published_.repository->Snapshot(); }
    void RefreshLineup(ShopData& shop, std::uint8_t bestLevel) {
        // The qualification is needed: inside the class the plain name finds this member and not
        // the function under test.
        brassvane::RefreshLineup(*published_.directory, lineupRows_.get(), shop, bestLevel);
    }

    IndexedRepository published_;
    std::unique_ptr<RowMap> lineupRows_ = published_.directory->IndexRows(u"ShopLineupParam");
    Bytes before_;
};

const std::u16string kTables[] = {u"ShopLineupParam", u"EquipParamWeapon", u"EquipParamProtector",
                                  u"EquipParamAccessory", u"EquipParamGoods"};

TEST_F(Refresh, WritesExactlyTheLineupAndItemFieldsThenRestoresEveryByte) {
    const std::vector<LineupEntry> entries{
        {1000000, Weapon}, {20000000, Armor},          {20420, Ring},
        {240, Goods},      {2000000, WeaponFullLevel}, {3050000, WeaponHalfLevel},
    };
    {
        for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{5}, std::uint8_t{11}}) {
            SCOPED_TRACE(::testing::Message() << "level " << int{level});
            const auto shop = ShopOf(entries);
            // Differs from the 1 a builder gives, so the fields that take the shop's value can be
            // told apart from a default.
            shop->itemValue = 7;
            RefreshLineup(*shop, level);

            ExpectedTables expected(*published_.repository);
            auto lineupRow = lineupRows_->begin();
            for (const LineupEntry& entry : entries) {
                // Entries pair with lineup rows in ascending row order, the first entry with the
                // lowest row.
                const std::uint32_t row = (lineupRow++)->first;
                // Only the two levelled kinds add to the item ID. At level 11 the full kind sells
                // 2000000 + 11 = 2000011 and the half kind 3050000 + 5 = 3050005, as the division
                // rounds down.
                std::uint32_t bonus = 0;
                if (entry.kind == WeaponFullLevel)
                    bonus = level;
                if (entry.kind == WeaponHalfLevel)
                    bonus = level / 2u;
                const std::uint8_t category = entry.kind > 3 ? 0 : entry.kind;
                const std::u16string lineup = u"ShopLineupParam";
                // Relies on the real row size of 36: the float reaches into the next row.
                expected.Put(lineup, row, 0, entry.itemId + bonus);
                expected.Put(lineup, row, 4, std::int32_t{7});
                expected.Put(lineup, row, 8, std::int32_t{-1});
                expected.Put(lineup, row, 12, std::int32_t{-1});
                expected.Put(lineup, row, 16, std::int32_t{-1});
                expected.Put(lineup, row, 20, std::int16_t{-1});
                expected.Put(lineup, row, 22, std::uint8_t{0});
                expected.Put(lineup, row, 23, category);
                expected.Put(lineup, row, 28, std::uint8_t{0});
                // The four bytes take offsets 33 to 36, so the last one falls on the first byte of
                // the row that follows in memory. If that row is also sold, its own item ID, put
                // later in this loop, covers the byte again; putting the rows in another order
                // would leave the ID damaged.
                expected.Put(lineup, row, 33, 1.0f);
                switch (entry.kind) {
                    case Armor:
                        for (const std::size_t offset : {20u, 24u})
                            expected.Put(u"EquipParamProtector", entry.itemId, offset, 7);
                        expected.Put(u"EquipParamProtector", entry.itemId, 296, 8);
                        expected.Put(u"EquipParamProtector", entry.itemId, 28, 0);
                        break;
                    case Ring:
                        expected.Put(u"EquipParamAccessory", entry.itemId, 16, 7);
                        expected.Put(u"EquipParamAccessory", entry.itemId, 61, 7);
                        expected.Put(u"EquipParamAccessory", entry.itemId, 20, 0);
                        break;
                    case Goods:
                        expected.Put(u"EquipParamGoods", entry.itemId, 12, 7);
                        expected.Put(u"EquipParamGoods", entry.itemId, 112, 7);
                        expected.Put(u"EquipParamGoods", entry.itemId, 16, 0);
                        break;
                    // The level goes into the lineup row's item ID alone: for 2000011 the edited
                    // weapon row is still 2000000.
                    default:  // every weapon kind, at its base row
                        for (const std::size_t offset : {20u, 24u, 556u})
                            expected.Put(u"EquipParamWeapon", entry.itemId, offset, 7);
                        expected.Put(u"EquipParamWeapon", entry.itemId, 28, 0);
                        break;
                }
            }
            for (const std::u16string& table : kTables) {
                const std::size_t t = published_.repository->TableIndex(table);
                EXPECT_EQ(published_.repository->Snapshot(t), expected.Table(table))
                    << "table " << t;
            }
            EXPECT_EQ(shop->lineupBegin, 1);
            EXPECT_EQ(shop->lineupEnd,
                      static_cast<std::int32_t>(std::next(lineupRows_->begin(), 5)->first))
                << "the sixth lowest lineup row";

            published_.directory->RestoreEdits();
            EXPECT_EQ(published_.repository->Snapshot(), before_) << "every table given back";
        }
    }
}

TEST_F(Refresh, RandomCyclesOverTheRealShopsAlwaysRestoreEveryByte) {
    // A fixed seed and plain remainders, rather than library distributions, give the same sequence
    // on each run, so a failing cycle number can be reproduced.
    std::mt19937 random(20261212u);
    std::vector<std::unique_ptr<ShopData>> shops;
    for (const bool upgradeWithMe : {false, true}) {
        const OfferInputs inputs = published_.Inputs(upgradeWithMe);
        shops.push_back(BuildItemShop(inputs));
        shops.push_back(BuildArmorShop(inputs));
        shops.push_back(BuildWeaponShop(inputs));
    }
    shops.push_back(BuildReducedItemShop({}));
    for (int cycle = 0; cycle < 40; ++cycle) {
        const auto level = static_cast<std::uint8_t>(random() % 16);
        // One to three refreshes before the shop closes: each begins with a restore.
        for (auto refreshes = 1 + random() % 3; refreshes > 0; --refreshes) {
            ShopData& shop = *shops[random() % shops.size()];
            shop.itemValue = static_cast<std::int32_t>(random() % 100000);
            RefreshLineup(shop, level);
            ASSERT_EQ(shop.lineupBegin, 1);
        }
        // One restore is enough even after three refreshes, because the edits of the earlier ones
        // were undone when the next began.
        published_.directory->RestoreEdits();
        ASSERT_EQ(published_.repository->Snapshot(), before_) << "cycle " << cycle;
    }
}

TEST_F(Refresh, SameShopTwiceGivesTheSameRowsAndRange) {
    const auto shop = BuildReducedItemShop({});
    RefreshLineup(*shop, 10);
    const Bytes once = published_.repository->Snapshot();
    const std::int32_t end = shop->lineupEnd;
    RefreshLineup(*shop, 10);
    EXPECT_EQ(published_.repository->Snapshot(), once);
    EXPECT_EQ(shop->lineupEnd, end);
    // The catalogue's 64 entries edit 10 lineup fields each, and its 49 entries of one item kind
    // and 15 of the other edit 3 item fields each: 640 + 147 + 45 = 832. Edits left over from the
    // first refresh would double the count.
    EXPECT_EQ(published_.directory->EditLog().size(), 64u * 10 + 49u * 3 + 15u * 3)
        << "the second refresh restored the first before editing";
}

TEST_F(Refresh, EmptyShopTakesTheFirstRowAndKeepsItsEnd) {
    const auto shop = ShopOf({});
    shop->lineupEnd = 4242;
    RefreshLineup(*shop, 0);
    EXPECT_EQ(shop->lineupBegin, 1);
    // The end is set from rows that receive an entry; with none, the old value stays although the
    // begin has moved to the first row.
    EXPECT_EQ(shop->lineupEnd, 4242);
    EXPECT_EQ(published_.repository->Snapshot(), before_);
}

// A lineup table smaller than the shop, and one with no rows at all.
class SmallLineup : public ::testing::Test {
  protected:
    // The default argument lets the test framework construct this fixture without arguments, while
    // a derived fixture can pass another set of rows. The lineup is table 0 and the goods are
    // table 1, the indexes the tests use below.
    explicit SmallLineup(std::vector<std::uint32_t> lineupRows = {10, 20, 30})
        : repository_({{u"ShopLineupParam", 36, std::move(lineupRows)},
                       {u"EquipParamGoods", 128, {100, 101, 102, 103, 104}}}) {
        repository_.Bind();
        directory_.BuildIndex();
        lineupRows_ = directory_.IndexRows(u"ShopLineupParam");
        before_ = repository_.Snapshot();
    }
    void RefreshLineup(ShopData& shop) {
        brassvane::RefreshLineup(directory_, lineupRows_.get(), shop, 0);
    }

    ParamRepository repository_;
    // Its initializer uses repository_, and members are initialized in order of declaration, so it
    // must stay below that member.
    ParamTableDirectory directory_{repository_.ParamListVariable()};
    std::unique_ptr<RowMap> lineupRows_;
    Bytes before_;
};

TEST_F(SmallLineup, OnlyAsManyEntriesAsRowsAreWrittenInAscendingRowOrder) {
    const auto shop =
        ShopOf({{100, Goods}, {101, Goods}, {102, Goods}, {103, Goods}, {104, Goods}});
    RefreshLineup(*shop);
    EXPECT_EQ(shop->lineupBegin, 10);
    // Three rows take items 100, 101 and 102, so the range ends at row 30 and items 103 and 104
    // are dropped.
    EXPECT_EQ(shop->lineupEnd, 30);
    std::int32_t item = 0;
    std::memcpy(&item, repository_.Row(0, 10), 4);
    EXPECT_EQ(item, 100);
    std::memcpy(&item, repository_.Row(0, 30), 4);
    EXPECT_EQ(item, 102);
    const Bytes goods = repository_.Snapshot(1);
    const std::ptrdiff_t unsold = repository_.Row(1, 103) - repository_.ParamData(1);
    // The full snapshot holds the tables one after another, so the goods begin after the lineup
    // table's bytes. Adding the offset of row 103 compares from the first unsold item to the end
    // of the table.
    const auto goodsBefore =
        before_.begin() + static_cast<std::ptrdiff_t>(repository_.ParamDataSize(0));
    EXPECT_TRUE(std::equal(goods.begin() + unsold, goods.end(), goodsBefore + unsold))
        << "entries past the last row leave their item rows alone";
    directory_.RestoreEdits();
    EXPECT_EQ(repository_.Snapshot(), before_);
}

class NoLineupRows : public SmallLineup {
  protected:
    // The lineup table still exists here, but it has no rows.
    NoLineupRows() : SmallLineup({}) {}
};

TEST_F(NoLineupRows, ShopIsLeftAsItIsAndNothingIsWritten) {
    const auto shop = ShopOf({{100, Goods}});
    // Values no refresh would produce here, so that any write to the range shows. Unlike an empty
    // shop, which still moves its begin to the first row, an empty table gives no row to point at
    // and both ends stay.
    shop->lineupBegin = 5;
    shop->lineupEnd = 6;
    RefreshLineup(*shop);
    EXPECT_EQ(shop->lineupBegin, 5);
    EXPECT_EQ(shop->lineupEnd, 6);
    EXPECT_TRUE(directory_.EditLog().empty());
    EXPECT_EQ(repository_.Snapshot(), before_);
}

}  // namespace
}  // namespace brassvane
