#include "params/ParamTableDirectory.h"

#include <utility>

#include "game/HostMemory.h"
#include "platform/Platform.h"

namespace brassvane {

ParamTableDirectory* publishedDirectory = nullptr;

namespace {

// The game's layout of its param tables.
namespace layout {
// Param list object: a vector of table entry addresses, [begin, end).
constexpr std::ptrdiff_t kEntriesBegin = 16, kEntriesEnd = 24;
// Table entry: the name as a small-string: in place at +16 while its capacity (+32) is
// at most 7 units, otherwise through the pointer stored at +16.
constexpr std::ptrdiff_t kNameStorage = 16, kNameCapacity = 32;
constexpr std::int32_t kLargestInPlaceCapacity = 7;
constexpr std::size_t kLongestName = 90;
// Entry +104 -> object, whose +104 -> the param data.
constexpr std::ptrdiff_t kParamDataLink = 104;
// Param data: row count at +10; 24-byte row descriptors from +64, each with the row ID at
// +0 and the row's offset from the start of the param data at +8.
constexpr std::ptrdiff_t kRowCount = 10, kDescriptors = 64;
constexpr std::ptrdiff_t kDescriptorSize = 24, kDescriptorRowId = 0, kDescriptorDataOffset = 8;
// Readiness: ParamRepositoryRoot -> +4288 -> +104, then the value at +104 of that.
constexpr std::ptrdiff_t kRepositoryLink1 = 4288, kRepositoryLink2 = 104;
constexpr std::ptrdiff_t kRepositoryLoaded = 104;
}  // namespace layout

constexpr std::uint32_t kPollMs = 100;

std::u16string ReadTableName(const std::uint8_t* entry) {
    const std::uint8_t* characters = entry + layout::kNameStorage;
    if (ReadHost<std::int32_t>(entry + layout::kNameCapacity) > layout::kLargestInPlaceCapacity)
        characters = ReadHostPointer(characters);
    std::u16string name;
    if (characters == nullptr)
        return name;
    for (std::size_t i = 0; i < layout::kLongestName; ++i) {
        const auto unit = ReadHost<char16_t>(characters + 2 * i);
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return name;
}

// The param data of a table entry, or null while the game's chain to it is incomplete.
const std::uint8_t* ParamData(const std::uint8_t* entry) {
    const std::uint8_t* holder = ReadHostPointer(entry + layout::kParamDataLink);
    return holder == nullptr ? nullptr : ReadHostPointer(holder + layout::kParamDataLink);
}

// Calls visit(rowId, rowData) for each row descriptor in row order while it returns true.
template <typename Visit>
void ForEachRow(const std::uint8_t* entry, Visit visit) {
    const std::uint8_t* data = ParamData(entry);
    if (data == nullptr)
        return;
    const auto count = ReadHost<std::int16_t>(data + layout::kRowCount);
    for (std::ptrdiff_t row = 0; row < count; ++row) {
        const std::uint8_t* descriptor =
            data + layout::kDescriptors + row * layout::kDescriptorSize;
        const auto id = ReadHost<std::uint32_t>(descriptor + layout::kDescriptorRowId);
        const auto offset = ReadHost<std::int32_t>(descriptor + layout::kDescriptorDataOffset);
        // The game owns the rows; the directory hands their addresses out for editing.
        if (!visit(id, const_cast<std::uint8_t*>(data) + offset))
            return;
    }
}

}  // namespace

bool IsParamRepositoryReady(const std::uint8_t* repositoryRoot) {
    const std::uint8_t* repository =
        FollowHostChain(repositoryRoot, {layout::kRepositoryLink1, layout::kRepositoryLink2});
    return repository != nullptr &&
           ReadHostPointer(repository + layout::kRepositoryLoaded) != nullptr;
}

ParamTableDirectory::ParamTableDirectory(std::uint8_t* listRoot) : paramListRoot(listRoot) {}

void ParamTableDirectory::BuildIndex() {
    const std::scoped_lock guard(lock_);
    // No list object yet means no tables to index; the readiness wait comes first anyway.
    const std::uint8_t* list = paramListRoot == nullptr ? nullptr : ReadHostPointer(paramListRoot);
    if (list == nullptr)
        return;
    const std::uint8_t* begin = ReadHostPointer(list + layout::kEntriesBegin);
    const std::uint8_t* end = ReadHostPointer(list + layout::kEntriesEnd);
    const auto count = static_cast<std::int32_t>((end - begin) / 8);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* element = begin + 8 * static_cast<std::ptrdiff_t>(i);
        std::uint8_t* entry = ReadHostPointer(element);
        while (entry == nullptr) {  // the game is still filling the array in
            SleepMilliseconds(kPollMs);
            entry = ReadHostPointer(element);
        }
        tables.try_emplace(ReadTableName(entry), entry);
    }
}

std::uint8_t* ParamTableDirectory::FindRow(std::u16string tableName, std::int32_t rowId) {
    const std::scoped_lock guard(lock_);
    return FindRowLocked(tableName, rowId);
}

std::uint8_t* ParamTableDirectory::FindRowLocked(const std::u16string& tableName,
                                                 std::int32_t rowId) {
    const auto table = tables.find(tableName);
    if (table == tables.end())
        return nullptr;
    const auto id = static_cast<std::uint32_t>(rowId);
    if (const auto cache = rowCache.find(tableName); cache != rowCache.end()) {
        if (const auto row = cache->second.find(id); row != cache->second.end() && row->second)
            return row->second;
    }
    std::uint8_t* found = nullptr;
    ForEachRow(table->second, [&](std::uint32_t rowIdHere, std::uint8_t* data) {
        if (rowIdHere != id)
            return true;
        if (rowId != -1) {
            rowCache[tableName][id] = data;
            found = data;
        }
        return false;
    });
    return found;
}

std::unique_ptr<RowMap> ParamTableDirectory::IndexRows(std::u16string tableName) {
    const std::scoped_lock guard(lock_);
    auto rows = std::make_unique<RowMap>();
    const auto table = tables.find(tableName);
    if (table == tables.end())
        return rows;
    auto& cache = rowCache[tableName];
    ForEachRow(table->second, [&](std::uint32_t id, std::uint8_t* data) {
        rows->try_emplace(id, data);
        if (auto& cached = cache[id]; cached == nullptr)
            cached = data;
        return true;
    });
    return rows;
}

std::size_t ParamTableDirectory::TableCount() const {
    const std::scoped_lock guard(lock_);
    return tables.size();
}

std::vector<EditRecord> ParamTableDirectory::EditLog() const {
    const std::scoped_lock guard(lock_);
    return editLog;
}

}  // namespace brassvane
