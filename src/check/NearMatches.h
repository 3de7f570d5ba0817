// For a maintainer holding a build in which a pattern is gone: the few positions of the
// image where the most of the pattern's fixed bytes stand, and what stands there instead
// of the others, so that the code a patch moved can be found and a new pattern written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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
// stand; one pass over every section. The most first; among equals, a position where no
// other place was found (`otherPlaces`: offsets of their matches) before one where another
// place was (code alike, such as the four menu openers, is another place's, not where this
// one's moved), then in the order the binding searches: sections in table order, the lowest
// first in each.
std::vector<NearMatch> NearestMatches(const PeImage& image, PatternView pattern, std::size_t count,
                                      std::span<const std::uint32_t> otherPlaces = {});

}  // namespace brassvane::check
