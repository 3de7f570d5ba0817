// The one pass that FindPatterns runs over a range for many patterns at once: each pattern
// compiled and anchored, a filter planned for the kernel (ScanPlan.cpp), the kernel's hot
// loop run over the range (Kernels.h), every candidate it lets through verified in address
// order, and the last positions, too close to the end for a whole block, tried one by one.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "scan/Kernels.h"
#include "scan/ParsedPattern.h"
#include "scan/Processor.h"

namespace brassvane::scan {

struct CompiledPattern {
    std::vector<std::uint8_t> value;  // the byte, 0 under a wildcard
    std::vector<std::uint8_t> mask;   // 0xFF where a byte is fixed, 0 under a wildcard
    std::size_t anchor = 0;           // first element of the nibble filter's window
    std::size_t keyOffset = 0;        // element the key filter's first byte stands at

    std::size_t Length() const { return value.size(); }
    bool Fixed(std::size_t i) const { return i < mask.size() && mask[i] != 0; }

    bool MatchesAt(const std::uint8_t* at) const {
        for (std::size_t j = 0; j < value.size(); ++j) {
            if ((at[j] & mask[j]) != value[j])
                return false;
        }
        return true;
    }
};

// A pattern waiting in the filter, with the element offset its candidates are reported at.
struct Member {
    std::uint32_t pattern;
    std::uint32_t offset;
};

// The window of three elements to anchor a pattern on, chosen by how often machine code
// would pass the filter there: the nibble kernels test the window's last two elements
// first, and the first only where those pass, so the rarest adjacent pair at its end
// matters most. The lowest such window on a tie. Elements past the end of a short pattern
// count as wildcards.
std::size_t ChooseAnchor(const CompiledPattern& p);

// A key as planned: `second` stands `distance` elements after `first`; distance 0 for a
// single byte.
struct Key {
    std::uint8_t first = 0, second = 0;
    std::size_t distance = 0;
    auto operator<=>(const Key&) const = default;
};

class MultiScan {
  public:
    MultiScan(Kernel kernel, const std::uint8_t* data, std::size_t length,
              std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches)
        : kernel_(kernel), data_(data), length_(length), matches_(matches) {
        std::fill(matches.begin(), matches.end(), nullptr);
        compiled_.resize(patterns.size());
        active_.assign(patterns.size(), false);
        for (std::uint32_t i = 0; i < patterns.size(); ++i)
            Admit(i, patterns[i]);
    }

    void Run();

  private:
    // ---- the pass (MultiScan.cpp) ----

    // Settles the patterns that need no search and queues the rest.
    void Admit(std::uint32_t index, const ParsedPattern& pattern);
    // A candidate: the member's element `offset` would stand at `pos`. Verifies the whole
    // pattern there; the first verified position of a pattern is its lowest match, since
    // positions are visited in ascending order.
    bool TryAt(Member member, std::size_t pos);
    // The element of a pattern its filter reports candidates at.
    std::uint32_t OffsetOf(std::uint32_t index) const;
    // Where the blocks start: on the grid of 32 bytes of the address, which the kernels'
    // loads keep to (the AVX-512BW kernel reads whole lines), once the positions before
    // it are filtered. A module's code starts on a page, so without it every block would
    // start two bytes into a line.
    std::size_t StartBlocks(NibbleKernel next);
    // The nibble filter from its first block to the end; the tail's first position.
    std::size_t RunNibbleFilter(NibbleKernel next);
    // Blocks from q while they start before `until`, verifying candidates; the next block.
    std::size_t FilterBlocks(NibbleKernel next, std::size_t q, std::size_t until);
    std::size_t NibbleLimit() const { return length_ >= kBlock ? length_ - kBlock + 1 : 0; }
    // The tail's first position once the nibble filter stopped at block q: the anchors
    // that end in the last blocks start two elements earlier.
    std::size_t TailStart(std::size_t q) const {
        return q >= NibbleLimit() ? q - (kAnchorWidth - 1) : length_;
    }
    std::size_t RunKeyFilter(KeyKernel next);
    // The last positions, too close to the end for a whole block: every pattern is tried.
    void FinishWithTail(std::size_t tailStart);

    // ---- the plan (ScanPlan.cpp) ----

    // Groups the patterns into at most eight buckets of the nibble filter.
    void PlanBuckets();
    // Rebuilt whenever a pattern is found, so that its bucket stops producing candidates.
    void BuildNibbleTables();
    // Chooses keys that between them cover every pattern, cheap to test and rarely
    // passed; candidates are looked up by their first byte.
    void PlanKeys();
    // Rebuilt whenever a pattern is found, so that a key no live pattern needs leaves.
    void BuildKeyList();

    Kernel kernel_;
    const std::uint8_t* data_;
    std::size_t length_;
    std::span<const std::uint8_t*> matches_;
    std::vector<CompiledPattern> compiled_;
    std::vector<bool> active_;
    std::size_t remaining_ = 0;

    std::array<std::vector<Member>, kMaxBuckets> buckets_;
    NibbleTables tables_{};

    std::array<std::vector<Member>, 256> byKey_;
    std::vector<std::pair<Key, std::vector<std::uint32_t>>> keyPlan_;  // each key's patterns
    KeyList keys_;
};

// The lowest match of each pattern in one range, found in one pass with the given kernel
// (one the processor cannot run falls back to the widest it can): matches[i] receives
// patterns[i]'s, or null.
void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches);

// The plain byte-by-byte search that every kernel must agree with: every position from the
// lowest, every element in order.
const std::uint8_t* FindPatternPlain(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                     const ParsedPattern& pattern);

}  // namespace brassvane::scan
