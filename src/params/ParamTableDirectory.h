// The game's param tables by name, with row lookup by ID and recorded, undoable edits of
// row fields. Created once by the worker, published, and never destroyed. Every
// operation holds one lock for its whole length: the shop builders look rows up from
// several threads at once, and lookups fill the row cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brassvane {

// Row ID to row data address, in ascending (unsigned) ID order.
using RowMap = std::map<std::uint32_t, std::uint8_t*>;

// The former bytes of one edited field.
struct EditRecord {
    std::u16string tableName;
    std::uint8_t* rowAddress = nullptr;
    std::int32_t rowId = 0;
    std::uint64_t fieldOffset = 0;
    std::uint8_t byteCount = 0;  // 1, 2 or 4
    std::uint8_t savedBytes[8]{};
};

// What a restore gave back: the fields and bytes written back, and how many of the
// edited bytes did not then hold what stood there before the first edit (0 unless
// something else wrote to them in the meantime).
struct RestoreReport {
    std::size_t fields = 0;
    std::size_t bytes = 0;       // distinct bytes edited since the last restore
    std::size_t mismatches = 0;  // of those, not back to their original
};

// True once the game has loaded its param repository; `repositoryRoot` is the game's
// variable that holds it (null: not ready).
bool IsParamRepositoryReady(const std::uint8_t* repositoryRoot);

class ParamTableDirectory {
  public:
    // `paramListRoot`: the game's variable that holds the param list object.
    explicit ParamTableDirectory(std::uint8_t* paramListRoot);

    // Indexes the tables of the param list by name; the first table of a name wins.
    // Waits, 100 ms at a time, on an element the game has not filled in yet.
    void BuildIndex();

    // The data of the first row with this ID, or null. -1 is never found by a walk.
    std::uint8_t* FindRow(std::u16string tableName, std::int32_t rowId);

    // Every row of the table (the first of each ID); empty when the table is unknown.
    std::unique_ptr<RowMap> IndexRows(std::u16string tableName);

    // Field edits. Each writes one field of an existing row; the first edit of a field
    // address since the last restore saves the bytes it replaces. A row that does not
    // exist is left alone: nothing is written and nothing recorded.
    void SetInt32(std::u16string tableName, std::int32_t rowId, std::uint64_t offset,
                  std::int32_t value);
    void ClearInt32(std::u16string tableName, std::int32_t rowId, std::uint64_t offset);
    void ClearInt16At20(std::u16string tableName, std::int32_t rowId);
    void SetByte(std::u16string tableName, std::int32_t rowId, std::uint64_t offset,
                 std::uint8_t value);
    // The field at 33 is unaligned; the third argument carries no meaning.
    void SetFloatAt33(std::u16string tableName, std::int32_t rowId, std::uint64_t ignored,
                      float value);

    // Puts back every saved field, newest first, checks that every edited byte holds its
    // original again, and starts a new cycle.
    RestoreReport RestoreEdits();

    // For inspection in tests.
    std::size_t TableCount() const;
    std::vector<EditRecord> EditLog() const;

  private:
    std::uint8_t* FindRowLocked(const std::u16string& tableName, std::int32_t rowId);
    void Edit(const std::u16string& tableName, std::int32_t rowId, std::uint64_t offset,
              const void* bytes, std::uint8_t width);

    mutable std::mutex lock_;
    std::map<std::u16string, std::uint8_t*> tables;
    std::map<std::u16string, std::map<std::uint32_t, std::uint8_t*>> rowCache;
    std::vector<EditRecord> editLog;
    std::set<std::uint8_t*> editedAddresses;
    std::uint8_t* paramListRoot;
};

// Set once by the worker before any shop is built, and handed down from there.
extern ParamTableDirectory* publishedDirectory;

}  // namespace brassvane
