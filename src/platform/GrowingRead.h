// Both systems' readFile: a file read whole, up to a limit, without knowing its length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace brassvane {

// Fills `bytes` with at most `limit` bytes through `read(into, room)`, which returns how
// many it put there (0 at the end of the file, or when it failed). The buffer starts at
// 4 KiB and doubles as the file proves longer, so that a generous limit costs nothing
// for a small file.
template <typename Read>
void GrowingRead(std::string& bytes, std::size_t limit, Read read) {
    constexpr std::size_t kFirstRead = 4 << 10;
    bytes.clear();
    std::size_t total = 0;
    while (total < limit) {
        if (total == bytes.size())
            bytes.resize(std::min(limit, std::max(kFirstRead, 2 * total)));
        const std::size_t got = read(bytes.data() + total, bytes.size() - total);
        if (got == 0)
            break;
        total += got;
    }
    bytes.resize(total);
}

}  // namespace brassvane
