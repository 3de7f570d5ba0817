/*
 * Checks how the directory turns a table name and row ID into a row address, using a fake
 * repository laid out like the game's. BuildIndex walks the param list once and records tables by
 * name; FindRow and IndexRows then read row descriptors when called and share a cache of rows
 * found. Several tests change the fake memory between those steps to show which answers come from
 * the cache and which from memory. The last test covers the separate readiness check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/ParamRepository.h"
#include "fixtures/ProcessState.h"
#include "params/ParamTableDirectory.h"
#include "platform/Platform.h"

namespace brassvane {
namespace {

using testing::ParamRepository;
using testing::TableLayout;

constexpr std::uint32_t kMinusOne = 0xFFFFFFFFu;
// Five units past the 90 at which the directory cuts names.
const std::u16string kLongName(95, u'L');

// Small tables that show the naming and row rules: names in place and through a
// pointer (7 and 8 units are the edge), a name past 90 units, a name used twice, a
// table with repeated IDs and the ID -1, and an empty table.
std::vector<TableLayout> EdgeTables() {
    // The tests address tables by position in this list, Magic being 0 and Repeats 6, so inserting
    // or reordering entries shifts their expectations.
    return {
        {u"Magic", 16, {30, 10, 20}},
        {u"Bullet7", 16, {1}},
        {u"NpcParam", 16, {2}},
        {kLongName, 16, {3}},
        {u"Twice", 16, {100}},
        {u"Twice", 16, {200}},
        {u"Repeats", 16, {5, kMinusOne, 5, 4}},
        {u"Empty", 16, {}},
    };
}

class Directory : public ::testing::Test {
  protected:
    // Binds but does not build the index, so that a test can first damage the list or leave an
    // entry empty.
    void SetUp() override { repository_.Bind(); }

    ParamTableDirectory& Built() {
        directory_.BuildIndex();
        return directory_;
    }
    // The address of row `row` of table `t`, by its position (repeated IDs differ here).
    std::uint8_t* RowAt(std::size_t t, std::size_t row) {
        // Row data follows a 64-byte header and one 24-byte descriptor per row. For Magic, with
        // three 16-byte rows, position 2 is at 64 + 72 + 32 = 168.
        const std::size_t start = 64 + 24 * repository_.Table(t).rowIds.size();
        return repository_.ParamData(t) + start + row * repository_.Table(t).rowSize;
    }
    // A descriptor begins with the row's 32-bit ID, which HitsAreCachedAndMissesAreNot overwrites.
    std::uint8_t* Descriptor(std::size_t t, std::size_t row) {
        return repository_.ParamData(t) + 64 + 24 * row;
    }

    ParamRepository repository_{EdgeTables()};
    // Must follow repository_, whose list variable it takes at construction.
    ParamTableDirectory directory_{repository_.ParamListVariable()};
};

TEST_F(Directory, NamesInPlaceAndThroughPointersAreFound) {
    ParamTableDirectory& directory = Built();
    // Magic stores its IDs as 30, 10, 20, so ID 20 is at position 2: the result depends on the
    // descriptors, not on sorted order.
    EXPECT_EQ(directory.FindRow(u"Magic", 20), RowAt(0, 2));
    EXPECT_EQ(directory.FindRow(u"Bullet7", 1), RowAt(1, 0));
    EXPECT_EQ(directory.FindRow(u"NpcParam", 2), RowAt(2, 0));
    EXPECT_EQ(directory.FindRow(u"magic", 20), nullptr) << "names match exactly";
    EXPECT_EQ(directory.FindRow(u"Unknown", 1), nullptr);
}

TEST_F(Directory, LongNamesAreCutAt90Units) {
    ParamTableDirectory& directory = Built();
    // The name asked for is not cut, so the full 95 units do not match the stored 90.
    EXPECT_EQ(directory.FindRow(kLongName, 3), nullptr);
    EXPECT_EQ(directory.FindRow(kLongName.substr(0, 90), 3), RowAt(3, 0));
}

TEST_F(Directory, FirstTableOfANameWins) {
    ParamTableDirectory& directory = Built();
    // Eight tables under seven names; the second Twice is dropped whole, so its row 200 cannot be
    // reached.
    EXPECT_EQ(directory.TableCount(), 7u);
    EXPECT_EQ(directory.FindRow(u"Twice", 100), RowAt(4, 0));
    EXPECT_EQ(directory.FindRow(u"Twice", 200), nullptr);
}

TEST_F(Directory, BuildIndexWaitsOnAnElementTheGameHasNotFilledIn) {
    // A reference into the entry array itself, so clearing it here and filling it through
    // `pending` changes what BuildIndex reads.
    std::uint8_t*& slot = repository_.EntrySlots()[2];
    std::uint8_t* const entry = slot;
    slot = nullptr;

    // Static because the sleep hook is a lambda without captures and can reach only static state;
    // cleared and set anew before use.
    static std::vector<std::uint32_t> sleeps;
    static std::uint8_t** pending;
    static std::uint8_t* filledIn;
    sleeps.clear();
    pending = &slot;
    filledIn = entry;
    {
        testing::ProcessStateGuard guard;
        // Plays the game's part: the entry appears during the third sleep, so BuildIndex must read
        // the slot again after each wait.
        guard.platform().sleepMilliseconds = [](std::uint32_t ms) {
            sleeps.push_back(ms);
            if (sleeps.size() == 3)
                *pending = filledIn;
        };
        directory_.BuildIndex();
    }

    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{100, 100, 100}));
    EXPECT_EQ(directory_.FindRow(u"NpcParam", 2), RowAt(2, 0)) << "the awaited table is indexed";
    EXPECT_EQ(directory_.TableCount(), 7u);
}

TEST_F(Directory, MissingListObjectIndexesNothing) {
    std::uint8_t* root = repository_.ParamListVariable();
    std::uint8_t* const list = *reinterpret_cast<std::uint8_t**>(root);
    *reinterpret_cast<std::uint8_t**>(root) = nullptr;
    // Unlike an unfilled element, a null list object is not waited for: the call returns with no
    // tables.
    directory_.BuildIndex();
    *reinterpret_cast<std::uint8_t**>(root) = list;
    EXPECT_EQ(directory_.TableCount(), 0u);
}

TEST_F(Directory, RepeatedIdsGiveTheFirstRowEverywhere) {
    ParamTableDirectory& directory = Built();
    EXPECT_EQ(directory.FindRow(u"Repeats", 5), RowAt(6, 0));
    const auto rows = directory.IndexRows(u"Repeats");
    ASSERT_NE(rows, nullptr);
    // Position 2, the second row with ID 5, is missing from the map. -1 is kept as 0xFFFFFFFF,
    // which sorts after 4 and 5.
    EXPECT_EQ(*rows, (RowMap{{4, RowAt(6, 3)}, {5, RowAt(6, 0)}, {kMinusOne, RowAt(6, 1)}}))
        << "ascending unsigned order, -1 last";
}

TEST_F(Directory, RepeatedIdsStillGiveTheFirstRowOnceIndexRowsHasFilledTheCache) {
    ParamTableDirectory& directory = Built();
    // Filling the cache must keep the first of two equal IDs; a later one overwriting it would
    // make FindRow return position 2.
    directory.IndexRows(u"Repeats");  // fills the cache before any lookup
    EXPECT_EQ(directory.FindRow(u"Repeats", 5), RowAt(6, 0));
    directory.IndexRows(u"Repeats");  // and again over a filled cache
    EXPECT_EQ(directory.FindRow(u"Repeats", 5), RowAt(6, 0));
}

TEST_F(Directory, MinusOneIsFoundOnlyThroughTheCacheThatIndexRowsSeeds) {
    ParamTableDirectory& directory = Built();
    // This lookup has to come before IndexRows, which puts the -1 row in the cache and so changes
    // the answer.
    EXPECT_EQ(directory.FindRow(u"Repeats", -1), nullptr);
    directory.IndexRows(u"Repeats");
    EXPECT_EQ(directory.FindRow(u"Repeats", -1), RowAt(6, 1));
}

TEST_F(Directory, HitsAreCachedAndMissesAreNot) {
    ParamTableDirectory& directory = Built();
    ASSERT_EQ(directory.FindRow(u"Magic", 30), RowAt(0, 0));
    ASSERT_EQ(directory.FindRow(u"Magic", 40), nullptr);
    // Renumber rows behind the directory's back: a cached hit no longer reads them, a
    // remembered miss would not see the new ID.
    std::uint32_t forty = 40, other = 99;
    // Position 0 goes from 30 to 99 and position 1 from 10 to 40. ID 30 can now come only from the
    // cache, and ID 40 only from reading the descriptors again.
    std::memcpy(Descriptor(0, 0), &other, 4);
    std::memcpy(Descriptor(0, 1), &forty, 4);
    EXPECT_EQ(directory.FindRow(u"Magic", 30), RowAt(0, 0));
    EXPECT_EQ(directory.FindRow(u"Magic", 40), RowAt(0, 1));
}

TEST_F(Directory, EmptyAndNegativeRowCountsHaveNoRows) {
    ParamTableDirectory& directory = Built();
    EXPECT_TRUE(directory.IndexRows(u"Empty")->empty());
    const std::int16_t negative = -3;
    // The row count is a signed 16-bit value at offset 10. Taken as unsigned, -3 would be 65533
    // rows and the search would run far past the table.
    std::memcpy(repository_.ParamData(0) + 10, &negative, 2);
    EXPECT_EQ(directory.FindRow(u"Magic", 10), nullptr);
    EXPECT_TRUE(directory.IndexRows(u"Magic")->empty());
}

TEST_F(Directory, UnknownTableGivesANewEmptyMapEachTime) {
    ParamTableDirectory& directory = Built();
    const auto first = directory.IndexRows(u"Absent");
    const auto second = directory.IndexRows(u"Absent");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->empty());
    // Both maps are still held here, so different addresses prove that they are separate objects.
    EXPECT_NE(first.get(), second.get());
}

TEST_F(Directory, BrokenChainToTheParamDataMeansNoRows) {
    ParamTableDirectory& directory = Built();
    // The path to the data is entry + 104 to a holder, then holder + 104 to the param data. It is
    // cut after the index is built, so lookups must check it themselves.
    std::uint8_t* holder = *reinterpret_cast<std::uint8_t**>(repository_.Entry(0) + 104);
    *reinterpret_cast<std::uint8_t**>(holder + 104) = nullptr;
    EXPECT_EQ(directory.FindRow(u"Magic", 10), nullptr);
    EXPECT_TRUE(directory.IndexRows(u"Magic")->empty());
}

TEST(ParamRepositoryReadiness, EveryLinkOfTheChainMatters) {
    ParamRepository ready{EdgeTables()};
    // The intact chain must pass first; otherwise the failures below would prove nothing about the
    // broken link.
    ready.Bind();
    EXPECT_TRUE(IsParamRepositoryReady(ready.RepositoryVariable()));
    for (int link = 0; link < 4; ++link) {
        ParamRepository repository{EdgeTables()};
        repository.BreakReadinessLink(link);
        EXPECT_FALSE(IsParamRepositoryReady(repository.RepositoryVariable())) << "link " << link;
    }
    // Here the variable's own address is null, a case apart from the four links.
    EXPECT_FALSE(IsParamRepositoryReady(nullptr));
}

}  // namespace
}  // namespace brassvane
