// Both systems' readFile: a file read whole, up to a limit, whatever its length turns out to
// be while it is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brassvane {

// Fills `bytes` with at most `limit` bytes through `read(into, room)`, which returns how
// many it put there (0 at the end of the file, or when it failed). The buffer starts at the
// length the file had when it was opened, and one byte more to see its end (so a generous
// limit costs a small file nothing, and a large one is read into one buffer), and doubles
// should the file prove longer.
template <typename Read>
void GrowingRead(std::string& bytes, std::size_t limit, std::uint64_t length, Read read) {
    constexpr std::size_t kLeastRead = 4 << 10;
    bytes.clear();
    std::size_t total = 0;
    while (total < limit) {
        if (total == bytes.size()) {
            const std::uint64_t wanted =
                total == 0 ? length + 1 : std::max<std::uint64_t>(kLeastRead, 2 * total);
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, wanted)));
        }
        const std::size_t got = read(bytes.data() + total, bytes.size() - total);
        if (got == 0)
            break;
        total += got;
    }
    bytes.resize(total);
}

}  // namespace brassvane
