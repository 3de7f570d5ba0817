// Recorded edits of param row fields, and their undoing. Only a field's first byte
// identifies it: a later edit at the same address saves nothing new, whatever its width,
// and edits that overlap at different first bytes each save what they find. Undoing
// newest first brings overlapping edits back to the bytes from before the oldest.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "params/ParamTableDirectory.h"

namespace brassvane {

void ParamTableDirectory::Edit(const std::u16string& tableName, std::int32_t rowId,
                               std::uint64_t offset, const void* bytes, std::uint8_t width) {
    std::uint8_t* row = FindRowLocked(tableName, rowId);
    if (row == nullptr)
        return;
    std::uint8_t* field = row + offset;
    if (editedAddresses.insert(field).second) {
        EditRecord record{tableName, row, rowId, offset, width, {}};
        std::memcpy(record.savedBytes, field, width);
        editLog.push_back(std::move(record));
    }
    std::memcpy(field, bytes, width);  // little-endian, as the game stores it
}

void ParamTableDirectory::SetInt32(std::u16string tableName, std::int32_t rowId,
                                   std::uint64_t offset, std::int32_t value) {
    const std::scoped_lock guard(lock_);
    Edit(tableName, rowId, offset, &value, 4);
}

void ParamTableDirectory::ClearInt32(std::u16string tableName, std::int32_t rowId,
                                     std::uint64_t offset) {
    const std::scoped_lock guard(lock_);
    const std::int32_t cleared = -1;
    Edit(tableName, rowId, offset, &cleared, 4);
}

void ParamTableDirectory::ClearInt16At20(std::u16string tableName, std::int32_t rowId) {
    const std::scoped_lock guard(lock_);
    const std::int16_t cleared = -1;
    Edit(tableName, rowId, 20, &cleared, 2);
}

void ParamTableDirectory::SetByte(std::u16string tableName, std::int32_t rowId,
                                  std::uint64_t offset, std::uint8_t value) {
    const std::scoped_lock guard(lock_);
    Edit(tableName, rowId, offset, &value, 1);
}

void ParamTableDirectory::SetFloatAt33(std::u16string tableName, std::int32_t rowId,
                                       std::uint64_t /*ignored*/, float value) {
    const std::scoped_lock guard(lock_);
    Edit(tableName, rowId, 33, &value, 4);
}

RestoreReport ParamTableDirectory::RestoreEdits() {
    const std::scoped_lock guard(lock_);
    RestoreReport report;
    report.fields = editLog.size();
    // Each byte's original is what the oldest edit that covered it saved: a newer edit of
    // an overlapping field saved what an older one had written.
    std::vector<std::pair<std::uint8_t*, std::uint8_t>> originals;
    for (const EditRecord& record : editLog) {
        for (std::uint8_t i = 0; i < record.byteCount; ++i)
            originals.emplace_back(record.rowAddress + record.fieldOffset + i,
                                   record.savedBytes[i]);
    }
    std::stable_sort(originals.begin(), originals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    originals.erase(std::unique(originals.begin(), originals.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    originals.end());

    for (std::size_t n = editLog.size(); n > 0; --n) {
        const EditRecord& record = editLog.back();
        std::uint8_t* field = record.rowAddress + record.fieldOffset;
        for (std::uint8_t i = 0; i < record.byteCount; ++i)
            field[i] = record.savedBytes[i];
        editLog.pop_back();
    }
    editedAddresses.clear();

    report.bytes = originals.size();
    for (const auto& [address, original] : originals)
        report.mismatches += *address != original ? 1 : 0;
    return report;
}

}  // namespace brassvane
