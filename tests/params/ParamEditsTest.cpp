/*
 * Edits fields of one small fake param table, then checks that the directory's log can put the old
 * bytes back. An edit goes through a table name, a row ID and mostly a byte offset; the log saves
 * what the field held, and RestoreEdits writes it back and empties the log. The fixture keeps a
 * snapshot from before the first edit, and most tests compare the whole repository with it, so a
 * stray write outside the edited field shows up too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/ParamRepository.h"
#include "params/ParamTableDirectory.h"

namespace brassvane {
namespace {

using testing::ParamRepository;
using Bytes = std::vector<std::uint8_t>;

class Edits : public ::testing::Test {
  protected:
    Edits() {
        // The order matters: the index is built over the bound repository, and the snapshot has to
        // precede the first edit to serve as the original.
        repository_.Bind();
        directory_.BuildIndex();
        before_ = repository_.Snapshot();
    }

    // Bytes [from, from + count) of row 20.
    Bytes Field(std::size_t from, std::size_t count) {
        const std::uint8_t* row = repository_.Row(0, 20);
        return {row + from, row + from + count};
    }
    Bytes Original(std::size_t from, std::size_t count) {
        // The row's offset from the start of table 0's param data also serves as an index into the
        // snapshot, which holds as long as the snapshot begins with that data.
        const std::size_t rowStart =
            static_cast<std::size_t>(repository_.Row(0, 20) - repository_.ParamData(0));
        return {before_.begin() + static_cast<std::ptrdiff_t>(rowStart + from),
                before_.begin() + static_cast<std::ptrdiff_t>(rowStart + from + count)};
    }

    ParamRepository repository_{{{u"Rows", 40, {10, 20, 30}}}};
    // Declared after repository_, because its initializer asks the repository for the list
    // variable and members are built in declaration order.
    ParamTableDirectory directory_{repository_.ParamListVariable()};
    Bytes before_;
};

struct OverlapCase {
    const char* name;
    std::function<void(ParamTableDirectory&)> edits;
    // Records expected in the log: a second edit starting at the same byte of the row adds none,
    // one starting at another byte does.
    std::size_t records;
    std::size_t from, count;  // the bytes the edits changed
    Bytes edited;
};

TEST_F(Edits, OverlappingEditsRestoreToTheBytesBeforeTheOldest) {
    const OverlapCase cases[] = {
        {"same field twice",
         [](ParamTableDirectory& d) {
             d.SetInt32(u"Rows", 20, 20, 0x11111111);
             d.SetInt32(u"Rows", 20, 20, 0x01020304);
         },
         1,
         20,
         4,
         {0x04, 0x03, 0x02, 0x01}},
        {"narrower edit at the same first byte",
         [](ParamTableDirectory& d) {
             d.SetInt32(u"Rows", 20, 20, 0x01020304);
             // The clear writes FF FF over bytes 20 and 21 only, so 02 01 of the earlier value
             // stays. The first record already covers four bytes from 20, hence no second one.
             d.ClearInt16At20(u"Rows", 20);
         },
         1,
         20,
         4,
         {0xFF, 0xFF, 0x02, 0x01}},
        {"edit inside an earlier one at another first byte",
         [](ParamTableDirectory& d) {
             d.SetInt32(u"Rows", 20, 20, 0x01020304);
             // This record saves 0x03, which the first edit wrote. Undoing the older record first
             // would leave that 0x03 in byte 21, so the newer one must be undone first.
             d.SetByte(u"Rows", 20, 21, 0xAB);
         },
         2,
         20,
         4,
         {0x04, 0xAB, 0x02, 0x01}},
        {"wider edit over an earlier narrow one",
         [](ParamTableDirectory& d) {
             d.SetByte(u"Rows", 20, 22, 0xAB);
             // The four saved bytes include the 0xAB at 22; the narrow record, undone last,
             // replaces it with the original byte.
             d.ClearInt32(u"Rows", 20, 20);
         },
         2,
         20,
         4,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"unaligned float at 33",
         [](ParamTableDirectory& d) { d.SetFloatAt33(u"Rows", 20, 12345, 1.0f); },
         1,
         33,
         4,
         {0x00, 0x00, 0x80, 0x3F}},
    };
    // The cases share one directory and repository, so each relies on the one before having
    // emptied the log and restored the bytes.
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.edits(directory_);
        EXPECT_EQ(Field(c.from, c.count), c.edited);
        EXPECT_EQ(directory_.EditLog().size(), c.records);
        directory_.RestoreEdits();
        EXPECT_TRUE(directory_.EditLog().empty());
        EXPECT_EQ(repository_.Snapshot(), before_) << "every byte given back";
    }
}

// The report counts the fields put back and each distinct byte once, and finds every byte
// back at its original even where a newer edit saved what an older one had written.
TEST_F(Edits, RestoreReportsFieldsAndDistinctBytesAndChecksThem) {
    directory_.SetInt32(u"Rows", 20, 20, 0x01020304);
    directory_.SetFloatAt33(u"Rows", 20, 0, 1.0f);     // 33..36
    directory_.SetInt32(u"Rows", 20, 22, 0x0A0B0C0D);  // 22..25, over the first one's end
    directory_.SetByte(u"Rows", 30, 0, 7);
    const RestoreReport report = directory_.RestoreEdits();
    EXPECT_EQ(report.fields, 4u);
    // Bytes 20..23 and 22..25 overlap in two, giving 6 distinct ones; the float adds 4 and the
    // single byte in row 30 adds 1.
    EXPECT_EQ(report.bytes, 6u + 4u + 1u);
    EXPECT_EQ(report.mismatches, 0u);
    EXPECT_EQ(repository_.Snapshot(), before_);
    const RestoreReport nothing = directory_.RestoreEdits();
    EXPECT_EQ(nothing.fields + nothing.bytes + nothing.mismatches, 0u);
}

TEST_F(Edits, RecordHoldsTheFieldAndItsFormerBytes) {
    directory_.SetFloatAt33(u"Rows", 20, 0, 1.0f);
    const std::vector<EditRecord> log = directory_.EditLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].tableName, u"Rows");
    EXPECT_EQ(log[0].rowAddress, repository_.Row(0, 20));
    EXPECT_EQ(log[0].rowId, 20);
    EXPECT_EQ(log[0].fieldOffset, 33u);
    EXPECT_EQ(log[0].byteCount, 4);
    EXPECT_EQ(Bytes(log[0].savedBytes, log[0].savedBytes + 4), Original(33, 4));
    // A four-byte field uses half of the eight-byte buffer; the rest must be zero.
    EXPECT_EQ(Bytes(log[0].savedBytes + 4, log[0].savedBytes + 8), Bytes(4, 0));
}

TEST_F(Edits, AfterARestoreTheSameFieldIsSavedAfresh) {
    directory_.SetInt32(u"Rows", 20, 0, 7);
    directory_.RestoreEdits();
    // The game changes the field meanwhile; the next cycle must save the new bytes.
    std::memset(repository_.Row(0, 20), 0x42, 4);
    // If the log still remembered this field from the first cycle, the restore below would bring
    // back the original bytes instead of the 0x42 ones.
    directory_.SetInt32(u"Rows", 20, 0, 8);
    const std::vector<EditRecord> log = directory_.EditLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Bytes(log[0].savedBytes, log[0].savedBytes + 4), Bytes(4, 0x42));
    directory_.RestoreEdits();
    EXPECT_EQ(Field(0, 4), Bytes(4, 0x42));
}

TEST_F(Edits, RestoringNothingChangesNothing) {
    directory_.RestoreEdits();
    EXPECT_EQ(repository_.Snapshot(), before_);
}

TEST_F(Edits, EditOfAMissingRowOrTableWritesAndRecordsNothing) {
    // The table has IDs 10, 20 and 30, so 25 falls between two rows and -1 matches none; the other
    // two calls fail on the table name.
    directory_.SetInt32(u"Rows", 25, 0, 1);
    directory_.ClearInt32(u"Rows", -1, 0);
    directory_.SetByte(u"Absent", 20, 0, 1);
    directory_.ClearInt16At20(u"Absent", 20);
    EXPECT_TRUE(directory_.EditLog().empty());
    EXPECT_EQ(repository_.Snapshot(), before_);
}

}  // namespace
}  // namespace brassvane
