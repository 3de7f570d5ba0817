// Both systems' readFile: a file read to the length it had when it was opened.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"

namespace brassvane {

// Fills `bytes` with the file's first bytes, no more than `limit` nor `length` (the file's
// length when it was opened), through `read(into, room)`, which returns how many it put
// there (0 at the end of the file, or when it failed). The read ends there even should the
// file grow meanwhile, and the buffer is sized once; a file cut shorter meanwhile leaves
// fewer.
template <typename Read>
void ReadUpTo(FileBytes& bytes, std::size_t limit, std::uint64_t length, Read read) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(limit, length));
    bytes.resize(wanted);
    std::size_t total = 0;
    while (total < wanted) {
        const std::size_t got = read(bytes.data() + total, wanted - total);
        if (got == 0)
            break;
        total += got;
    }
    bytes.resize(total);
}

}  // namespace brassvane
