// For a maintainer holding a build in which a pattern is gone: the few positions of the
// image where the most of the pattern's fixed bytes stand, and what stands there instead
// of the others, so that the code a patch moved can be found and a new pattern written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/PeImage.h"
#include "scan/PatternScanner.h"

namespace brassvane::check {

struct NearMatch {
    std::uint32_t offset = 0;  // of the pattern's first byte, in the image
    std::size_t section = 0;   // in the image's section table
    std::size_t matching = 0;  // the pattern's fixed bytes that stand there
    std::size_t fixed = 0;     // the pattern's fixed bytes
    // The others: where in the pattern, and the byte that stands there instead.
    std::vector<std::pair<std::size_t, std::uint8_t>> differing;
};

// The `count` positions inside one section each where the most of the pattern's fixed bytes
// stand, the most first and, among equals, the lowest; one pass over every section.
std::vector<NearMatch> NearestMatches(const PeImage& image, const ParsedPattern& pattern,
                                      std::size_t count);

}  // namespace brassvane::check
