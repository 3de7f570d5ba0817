#include "check/NearMatches.h"

#include <emmintrin.h>

#include <algorithm>

namespace brassvane::check {

namespace {

// The best positions so far: the most matching bytes first; among equals, one that is no
// other place's before one that is, then in the order they came.
class Best {
  public:
    Best(std::size_t count, std::span<const std::uint32_t> otherPlaces)
        : count_(count), otherPlaces_(otherPlaces) {}

    // Below this, a position cannot enter.
    std::size_t Threshold() const {
        if (kept_.size() < count_)
            return 0;
        // An equal score may still take the place of another place's position.
        return kept_.back().rank.matching + (kept_.back().rank.otherPlace ? 0 : 1);
    }

    // Positions come in the binding's order, so an equal one never displaces a kept one.
    void Offer(std::size_t matching, std::uint32_t offset, std::size_t section,
               std::uint32_t imageOffset) {
        if (count_ == 0 || matching < Threshold())
            return;
        const Rank rank{matching, std::find(otherPlaces_.begin(), otherPlaces_.end(),
                                            imageOffset) != otherPlaces_.end()};
        const auto at = std::upper_bound(kept_.begin(), kept_.end(), rank,
                                         [](const Rank& r, const Entry& e) { return r < e.rank; });
        kept_.insert(at, {rank, offset, section});
        if (kept_.size() > count_)
            kept_.pop_back();
    }

    struct Rank {
        std::size_t matching = 0;
        bool otherPlace = false;
        // Comes first: more matching bytes, then no other place's.
        bool operator<(const Rank& other) const {
            return matching != other.matching ? matching > other.matching
                                              : !otherPlace && other.otherPlace;
        }
    };
    struct Entry {
        Rank rank;
        std::uint32_t offset;  // in its section
        std::size_t section;
    };
    const std::vector<Entry>& Kept() const { return kept_; }

  private:
    std::size_t count_;
    std::span<const std::uint32_t> otherPlaces_;
    std::vector<Entry> kept_;
};

// Of the pattern's fixed bytes, each one's place and value.
std::vector<std::pair<std::size_t, std::uint8_t>> FixedBytes(PatternView pattern) {
    std::vector<std::pair<std::size_t, std::uint8_t>> fixed;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        if (pattern[j].fixed)
            fixed.emplace_back(j, pattern[j].value);
    }
    return fixed;
}

// Scores every position of one section: 16 positions at a time, one compare of each fixed
// byte against the 16 bytes where it would stand (at most 255 fixed bytes fit a counter).
void ScoreSection(const std::uint8_t* data, std::size_t length, std::uint32_t address,
                  std::size_t patternLength,
                  const std::vector<std::pair<std::size_t, std::uint8_t>>& fixed,
                  std::size_t section, Best& best) {
    if (length < patternLength)
        return;
    const std::size_t positions = length - patternLength + 1;
    std::size_t i = 0;
    // A block of 16 positions reads up to 15 bytes past the last one's pattern: stop the
    // blocks where those bytes would leave the section.
    for (; i + 16 <= positions && i + 15 + patternLength <= length; i += 16) {
        __m128i scores = _mm_setzero_si128();
        for (const auto& [j, byte] : fixed) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + j));
            scores =
                _mm_sub_epi8(scores, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte))));
        }
        const std::size_t threshold = best.Threshold();
        if (threshold > 0) {
            // Only a block that holds a position good enough is looked at lane by lane.
            const __m128i enough =
                _mm_set1_epi8(static_cast<char>(std::min<std::size_t>(threshold, 255)));
            const __m128i reached = _mm_cmpeq_epi8(_mm_max_epu8(scores, enough), scores);
            if (_mm_movemask_epi8(reached) == 0)
                continue;
        }
        alignas(16) std::uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), scores);
        for (std::size_t lane = 0; lane < 16; ++lane) {
            const auto at = static_cast<std::uint32_t>(i + lane);
            best.Offer(lanes[lane], at, section, address + at);
        }
    }
    for (; i < positions; ++i) {
        std::size_t matching = 0;
        for (const auto& [j, byte] : fixed)
            matching += data[i + j] == byte;
        const auto at = static_cast<std::uint32_t>(i);
        best.Offer(matching, at, section, address + at);
    }
}

}  // namespace

std::vector<NearMatch> NearestMatches(const PeImage& image, PatternView pattern, std::size_t count,
                                      std::span<const std::uint32_t> otherPlaces) {
    const auto fixed = FixedBytes(pattern);
    if (fixed.empty() || fixed.size() > 255)
        return {};
    Best best(count, otherPlaces);
    const std::vector<ImageSection>& sections = image.Sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        ScoreSection(image.Base() + sections[s].address, sections[s].size, sections[s].address,
                     pattern.size(), fixed, s, best);
    }
    std::vector<NearMatch> nearest;
    for (const Best::Entry& kept : best.Kept()) {
        NearMatch match;
        match.section = kept.section;
        match.offset = sections[match.section].address + kept.offset;
        match.matching = kept.rank.matching;
        match.fixed = fixed.size();
        const std::uint8_t* at = image.Base() + match.offset;
        for (const auto& [j, byte] : fixed) {
            if (at[j] != byte)
                match.differing.emplace_back(j, at[j]);
        }
        nearest.push_back(std::move(match));
    }
    return nearest;
}

}  // namespace brassvane::check
