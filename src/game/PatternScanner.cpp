#include "game/PatternScanner.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "game/PatternScanKernel.h"

namespace brassvane {

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ParsedPattern ParsePattern(const char* text) {
    ParsedPattern elements;
    if (text == nullptr)
        return elements;
    const std::size_t end = std::strlen(text);
    std::size_t cursor = 0;
    while (cursor < end) {
        std::size_t tokenEnd = cursor;
        if (text[cursor] == '?') {
            tokenEnd = cursor + (text[cursor + 1] == '?' ? 2 : 1);
            elements.push_back(kWildcard);
        } else {
            // An unsigned hex number the way strtoul reads one: leading white space, an
            // optional 0x that counts only when a digit follows it, then every hex digit.
            std::size_t at = cursor;
            while (IsSpace(text[at]))
                ++at;
            if (text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                HexValue(text[at + 2]) >= 0) {
                at += 2;
            }
            std::int64_t value = 0;
            bool anyDigit = false;
            for (int digit = HexValue(text[at]); digit >= 0; digit = HexValue(text[++at])) {
                // Saturate: a long run of digits must stay a value no byte equals, and must
                // never wrap round to -1, the wildcard.
                value = std::min<std::int64_t>(value * 16 + digit, INT32_MAX);
                anyDigit = true;
            }
            elements.push_back(static_cast<std::int32_t>(value));
            if (anyDigit)
                tokenEnd = at;
        }
        cursor = tokenEnd + 1;  // the separator after the token, whatever it is
    }
    return elements;
}

namespace scan {

const std::uint8_t* FindPatternPlain(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                     const ParsedPattern& pattern) {
    const std::size_t n = pattern.size();
    if (rangeLength == 0 || rangeLength < n)
        return nullptr;
    for (std::size_t i = 0; i + n <= rangeLength; ++i) {
        std::size_t j = 0;
        while (j < n && (pattern[j] == kWildcard || pattern[j] == rangeStart[i + j]))
            ++j;
        if (j == n)
            return rangeStart + i;
    }
    return nullptr;
}

namespace {
constexpr std::size_t kBlock = 32;       // candidate positions per kernel step
constexpr std::size_t kAnchorWidth = 3;  // elements the nibble filter looks at
constexpr std::size_t kMaxBuckets = 8;   // one bit of a filter byte each

double Frequency(std::uint8_t byte) {
    return kCodeByteFrequencyPpm[byte] / 1e6;
}

struct CompiledPattern {
    std::vector<std::uint8_t> value;  // the byte, 0 under a wildcard
    std::vector<std::uint8_t> mask;   // 0xFF where a byte is fixed, 0 under a wildcard
    std::size_t anchor = 0;           // first element of the nibble filter's window
    std::size_t keyOffset = 0;        // element the key-byte filter looks at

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

// Filter tables of the nibble kernel: for each of the three anchor positions, a low-nibble
// and a high-nibble table of bucket bits, each 16 bytes repeated for both 128-bit lanes.
struct alignas(32) NibbleTables {
    std::uint8_t table[2 * kAnchorWidth][32];
};

// Window of three elements whose fixed bytes are rarest in machine code; the lowest such
// window on a tie. Elements past the end of a short pattern count as wildcards.
std::size_t ChooseAnchor(const CompiledPattern& p) {
    const std::size_t windows = p.Length() > kAnchorWidth ? p.Length() - kAnchorWidth + 1 : 1;
    std::size_t best = 0;
    double bestCost = 2.0;
    for (std::size_t a = 0; a < windows; ++a) {
        double cost = 1.0;
        for (std::size_t k = 0; k < kAnchorWidth; ++k) {
            if (p.Fixed(a + k))
                cost *= Frequency(p.value[a + k]);
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = a;
        }
    }
    return best;
}

class MultiScan {
  public:
    MultiScan(scan::Kernel kernel, const std::uint8_t* data, std::size_t length,
              std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches)
        : kernel_(kernel), data_(data), length_(length), matches_(matches) {
        std::fill(matches.begin(), matches.end(), nullptr);
        compiled_.resize(patterns.size());
        active_.assign(patterns.size(), false);
        for (std::uint32_t i = 0; i < patterns.size(); ++i)
            Admit(i, patterns[i]);
    }

    void Run() {
        if (remaining_ == 0)
            return;
        std::size_t tailStart = 0;
        if (kernel_ == scan::Kernel::Avx2) {
            PlanBuckets();
            tailStart = RunNibbleFilter();
        } else {
            PlanKeys();
            tailStart = RunKeyFilter();
        }
        // The last positions, too close to the end for a whole block: try every pattern.
        for (std::size_t pos = tailStart; pos < length_ && remaining_ > 0; ++pos) {
            for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
                if (active_[i])
                    TryAt(Member{i, OffsetOf(i)}, pos);
            }
        }
    }

  private:
    // Settles the patterns that need no search and queues the rest.
    void Admit(std::uint32_t index, const ParsedPattern& pattern) {
        if (length_ == 0 || pattern.size() > length_)
            return;
        CompiledPattern& p = compiled_[index];
        bool anyFixed = false;
        for (std::int32_t element : pattern) {
            if (element > 0xFF)
                return;  // no byte equals it: never matches
            const bool fixed = element != kWildcard;
            p.value.push_back(fixed ? static_cast<std::uint8_t>(element) : 0);
            p.mask.push_back(fixed ? 0xFF : 0);
            anyFixed = anyFixed || fixed;
        }
        if (!anyFixed) {  // only wildcards, or nothing at all: matches at the start
            matches_[index] = data_;
            return;
        }
        p.anchor = ChooseAnchor(p);
        active_[index] = true;
        ++remaining_;
    }

    std::uint32_t OffsetOf(std::uint32_t index) const {
        const CompiledPattern& p = compiled_[index];
        return static_cast<std::uint32_t>(kernel_ == scan::Kernel::Avx2 ? p.anchor : p.keyOffset);
    }

    // A candidate: the member's element `offset` would stand at `pos`. Verifies the whole
    // pattern there; the first verified position of a pattern is its lowest match, since
    // positions are visited in ascending order.
    bool TryAt(Member member, std::size_t pos) {
        if (!active_[member.pattern] || pos < member.offset)
            return false;
        const CompiledPattern& p = compiled_[member.pattern];
        const std::size_t start = pos - member.offset;
        if (start + p.Length() > length_ || !p.MatchesAt(data_ + start))
            return false;
        matches_[member.pattern] = data_ + start;
        active_[member.pattern] = false;
        --remaining_;
        return true;
    }

    // ---- nibble filter (AVX2) ----

    // Acceptance rate of a bucket's filter on machine code: the share of positions whose
    // three bytes pass all three nibble lookups.
    using NibbleSets = std::array<std::array<std::uint16_t, 2>, kAnchorWidth>;

    // Acceptance rate of a bucket's filter on machine code: the share of positions whose
    // three bytes pass all three nibble lookups.
    static double Acceptance(const NibbleSets& sets) {
        double rate = 1.0;
        for (const auto& [low, high] : sets) {
            if (low == 0xFFFF && high == 0xFFFF)
                continue;  // a wildcard passes everything
            double share = 0;
            for (unsigned h = high; h != 0; h &= h - 1) {
                for (unsigned l = low; l != 0; l &= l - 1) {
                    share += Frequency(
                        static_cast<std::uint8_t>(__builtin_ctz(h) << 4 | __builtin_ctz(l)));
                }
            }
            rate *= share;
        }
        return rate;
    }

    NibbleSets SetsOf(const std::vector<std::uint32_t>& patterns) const {
        NibbleSets sets{};
        for (std::uint32_t index : patterns) {
            const CompiledPattern& p = compiled_[index];
            for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                if (!p.Fixed(p.anchor + k)) {
                    sets[k] = {0xFFFF, 0xFFFF};
                } else {
                    const std::uint8_t byte = p.value[p.anchor + k];
                    sets[k][0] = static_cast<std::uint16_t>(sets[k][0] | 1u << (byte & 15));
                    sets[k][1] = static_cast<std::uint16_t>(sets[k][1] | 1u << (byte >> 4));
                }
            }
        }
        return sets;
    }

    // Groups the patterns into at most eight buckets: equal anchors share one, then the
    // pair whose merge raises the candidate rate least is merged until eight remain.
    void PlanBuckets() {
        std::vector<std::vector<std::uint32_t>> groups;
        for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
            if (!active_[i])
                continue;
            const auto sameAnchor = [&](const std::vector<std::uint32_t>& g) {
                const CompiledPattern& a = compiled_[g.front()];
                const CompiledPattern& b = compiled_[i];
                for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                    const bool fa = a.Fixed(a.anchor + k), fb = b.Fixed(b.anchor + k);
                    if (fa != fb || (fa && a.value[a.anchor + k] != b.value[b.anchor + k])) {
                        return false;
                    }
                }
                return true;
            };
            auto it = std::find_if(groups.begin(), groups.end(), sameAnchor);
            if (it == groups.end()) {
                groups.push_back({i});
            } else {
                it->push_back(i);
            }
        }
        // Merging is greedy over pairs; each group's own rate is computed once and kept.
        std::vector<double> rates;
        for (const auto& g : groups)
            rates.push_back(Acceptance(SetsOf(g)));
        while (groups.size() > kMaxBuckets) {
            std::size_t bestA = 0, bestB = 1;
            double bestIncrease = 0, bestRate = 0;
            bool first = true;
            for (std::size_t a = 0; a < groups.size(); ++a) {
                for (std::size_t b = a + 1; b < groups.size(); ++b) {
                    std::vector<std::uint32_t> merged = groups[a];
                    merged.insert(merged.end(), groups[b].begin(), groups[b].end());
                    const double rate = Acceptance(SetsOf(merged));
                    const double increase = rate - rates[a] - rates[b];
                    if (first || increase < bestIncrease) {
                        first = false;
                        bestIncrease = increase;
                        bestRate = rate;
                        bestA = a;
                        bestB = b;
                    }
                }
            }
            groups[bestA].insert(groups[bestA].end(), groups[bestB].begin(), groups[bestB].end());
            rates[bestA] = bestRate;
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(bestB));
            rates.erase(rates.begin() + static_cast<std::ptrdiff_t>(bestB));
        }
        for (std::size_t b = 0; b < groups.size(); ++b) {
            for (std::uint32_t index : groups[b]) {
                buckets_[b].push_back(
                    Member{index, static_cast<std::uint32_t>(compiled_[index].anchor)});
            }
        }
        BuildNibbleTables();
    }

    // Rebuilt whenever a pattern is found, so that its bucket stops producing candidates.
    void BuildNibbleTables() {
        tables_ = NibbleTables{};
        for (std::size_t b = 0; b < kMaxBuckets; ++b) {
            std::vector<std::uint32_t> live;
            for (const Member& m : buckets_[b]) {
                if (active_[m.pattern])
                    live.push_back(m.pattern);
            }
            if (live.empty())
                continue;
            const NibbleSets sets = SetsOf(live);
            const auto bit = static_cast<std::uint8_t>(1u << b);
            for (std::size_t k = 0; k < kAnchorWidth; ++k) {
                for (int nibble = 0; nibble < 16; ++nibble) {
                    for (int half = 0; half < 2; ++half) {
                        if (sets[k][static_cast<std::size_t>(half)] >> nibble & 1) {
                            tables_.table[2 * k + static_cast<std::size_t>(half)][nibble] |= bit;
                            tables_.table[2 * k + static_cast<std::size_t>(half)][nibble + 16] |=
                                bit;
                        }
                    }
                }
            }
        }
    }

    std::size_t RunNibbleFilter();
    std::size_t RunKeyFilter();

    // ---- key-byte filter (SSE2) ----

    // Picks few, rare key byte values that between them cover every pattern (greedy
    // weighted set cover: the value with the lowest frequency per newly covered pattern).
    void PlanKeys() {
        std::vector<bool> covered(compiled_.size(), false);
        for (;;) {
            std::array<std::uint32_t, 256> gain{};
            for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
                if (!active_[i] || covered[i])
                    continue;
                std::array<bool, 256> seen{};
                const CompiledPattern& p = compiled_[i];
                for (std::size_t j = 0; j < p.Length(); ++j) {
                    if (p.Fixed(j) && !seen[p.value[j]]) {
                        seen[p.value[j]] = true;
                        ++gain[p.value[j]];
                    }
                }
            }
            int best = -1;
            for (int v = 0; v < 256; ++v) {
                const auto byte = static_cast<std::uint8_t>(v);
                if (gain[byte] != 0 &&
                    (best < 0 || Frequency(byte) * gain[static_cast<std::uint8_t>(best)] <
                                     Frequency(static_cast<std::uint8_t>(best)) * gain[byte])) {
                    best = v;
                }
            }
            if (best < 0)
                break;
            const auto key = static_cast<std::uint8_t>(best);
            for (std::uint32_t i = 0; i < compiled_.size(); ++i) {
                if (!active_[i] || covered[i])
                    continue;
                CompiledPattern& p = compiled_[i];
                for (std::size_t j = 0; j < p.Length(); ++j) {
                    if (p.Fixed(j) && p.value[j] == key) {
                        p.keyOffset = j;
                        covered[i] = true;
                        byKey_[key].push_back(Member{i, static_cast<std::uint32_t>(j)});
                        break;
                    }
                }
            }
        }
        BuildKeyList();
    }

    void BuildKeyList() {
        keyCount_ = 0;
        for (int v = 0; v < 256; ++v) {
            const auto& members = byKey_[static_cast<std::size_t>(v)];
            if (std::any_of(members.begin(), members.end(),
                            [&](const Member& m) { return active_[m.pattern]; })) {
                std::memset(keys_[keyCount_++], v, sizeof keys_[0]);
            }
        }
    }

    scan::Kernel kernel_;
    const std::uint8_t* data_;
    std::size_t length_;
    std::span<const std::uint8_t*> matches_;
    std::vector<CompiledPattern> compiled_;
    std::vector<bool> active_;
    std::size_t remaining_ = 0;

    std::array<std::vector<Member>, kMaxBuckets> buckets_;
    NibbleTables tables_{};

    std::array<std::vector<Member>, 256> byKey_;
    alignas(16) std::uint8_t keys_[256][16]{};
    std::size_t keyCount_ = 0;
};

// The hot loops live in small functions of their own, so that the compiler keeps the
// filter tables in registers (inlined into the big scan they were spilled to the stack).

// Bucket bits of each of 32 bytes as byte k of an anchor: bit b of byte j is set when the
// byte's low and high nibbles both occur at anchor position k in bucket b.
__attribute__((target("avx2"), always_inline)) inline __m256i LookUp(const std::uint8_t* at,
                                                                     __m256i lowTable,
                                                                     __m256i highTable,
                                                                     __m256i lowNibble) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i low = _mm256_and_si256(bytes, lowNibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low),
                            _mm256_shuffle_epi8(highTable, high));
}

// First block q' >= q (stepping by 32, q' < limit) in which an anchor may end; its bucket
// bits go to `bits`, byte j for the anchor that ends at q' + j, so starts at q' + j - 2.
// A block reads q' - 2 .. q' + 31. The last two anchor bytes are tested first, from loads
// at q' - 1 and q'; the first byte only where those pass, which is rare.
__attribute__((target("avx2"), noinline)) std::size_t NextNibbleCandidates(
    const std::uint8_t* data, std::size_t q, std::size_t limit, const NibbleTables& tables,
    std::uint8_t* bits) {
    const auto table = [&](std::size_t i) __attribute__((target("avx2"), always_inline)) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(tables.table[i]));
    };
    const __m256i low0 = table(0), high0 = table(1), low1 = table(2), high1 = table(3);
    const __m256i low2 = table(4), high2 = table(5);
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const auto lastTwo = [&](std::size_t at) __attribute__((target("avx2"), always_inline)) {
        return _mm256_and_si256(LookUp(data + at, low2, high2, lowNibble),
                                LookUp(data + at - 1, low1, high1, lowNibble));
    };
    // Where the last two bytes pass, the first decides; such blocks are rare.
    const auto report = [&](std::size_t at, __m256i hits)
        __attribute__((target("avx2"), always_inline)) {
        hits = _mm256_and_si256(hits, LookUp(data + at - 2, low0, high0, lowNibble));
        if (_mm256_testz_si256(hits, hits))
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits), hits);
        return true;
    };
    // Two blocks a step while both fit: one test and one branch for 64 bytes.
    for (; q + kBlock < limit; q += 2 * kBlock) {
        const __m256i first = lastTwo(q), second = lastTwo(q + kBlock);
        const __m256i either = _mm256_or_si256(first, second);
        if (_mm256_testz_si256(either, either))
            continue;
        if (report(q, first))
            return q;
        if (report(q + kBlock, second))
            return q + kBlock;
    }
    for (; q < limit; q += kBlock) {
        if (report(q, lastTwo(q)))
            return q;
    }
    return q;
}

// First block start q' >= q (stepping by 32, q' < limit) holding a key byte; the lanes
// that hold one go to `lanes`. Reads up to q' + 31.
__attribute__((noinline)) std::size_t NextKeyCandidates(const std::uint8_t* data, std::size_t q,
                                                        std::size_t limit,
                                                        const std::uint8_t (*keys)[16],
                                                        std::size_t keyCount,
                                                        std::uint32_t* lanes) {
    for (; q < limit; q += kBlock) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 16));
        __m128i hitA = _mm_setzero_si128();
        __m128i hitB = _mm_setzero_si128();
        for (std::size_t k = 0; k < keyCount; ++k) {
            const __m128i key = _mm_load_si128(reinterpret_cast<const __m128i*>(keys[k]));
            hitA = _mm_or_si128(hitA, _mm_cmpeq_epi8(a, key));
            hitB = _mm_or_si128(hitB, _mm_cmpeq_epi8(b, key));
        }
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(hitA)) |
                          static_cast<std::uint32_t>(_mm_movemask_epi8(hitB)) << 16;
        if (mask != 0) {
            *lanes = mask;
            return q;
        }
    }
    return q;
}

std::size_t MultiScan::RunNibbleFilter() {
    static_assert(kAnchorWidth == 3, "the kernel looks up three anchor bytes");
    constexpr std::size_t lead = kAnchorWidth - 1;  // anchor start to anchor end
    // Blocks are placed by where anchors end: the first reports the anchors that start at
    // 0 .. 31, and a block at q reads up to q + 31.
    const std::size_t limit = length_ >= kBlock ? length_ - kBlock + 1 : 0;
    alignas(32) std::uint8_t bits[kBlock];
    std::size_t q = lead;
    while (remaining_ > 0) {
        q = NextNibbleCandidates(data_, q, limit, tables_, bits);
        if (q >= limit)
            return q - lead;  // the anchors that start from here end past it
        bool found = false;
        for (std::size_t lane = 0; lane < kBlock; ++lane) {
            for (std::uint8_t b = bits[lane]; b != 0; b &= static_cast<std::uint8_t>(b - 1)) {
                for (const Member& m : buckets_[static_cast<std::size_t>(__builtin_ctz(b))]) {
                    found = TryAt(m, q + lane - lead) || found;
                }
            }
        }
        if (found)
            BuildNibbleTables();
        q += kBlock;
    }
    return length_;
}

std::size_t MultiScan::RunKeyFilter() {
    const std::size_t limit = length_ >= kBlock ? length_ - kBlock + 1 : 0;
    std::size_t q = 0;
    while (remaining_ > 0) {
        std::uint32_t lanes = 0;
        q = NextKeyCandidates(data_, q, limit, keys_, keyCount_, &lanes);
        if (q >= limit)
            return q;
        bool found = false;
        for (; lanes != 0; lanes &= lanes - 1) {
            const std::size_t pos = q + static_cast<std::size_t>(__builtin_ctz(lanes));
            for (const Member& m : byKey_[data_[pos]])
                found = TryAt(m, pos) || found;
        }
        if (found)
            BuildKeyList();
        q += kBlock;
    }
    return length_;
}

}  // namespace

Kernel BestKernel() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Kernel::Avx2 : Kernel::Sse2;
}

void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches) {
    if (kernel == Kernel::Avx2 && BestKernel() != Kernel::Avx2)
        kernel = Kernel::Sse2;
    MultiScan(kernel, rangeStart, rangeLength, patterns, matches).Run();
}

}  // namespace scan

void FindPatterns(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                  std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches) {
    static const scan::Kernel kernel = scan::BestKernel();
    scan::FindPatternsWith(kernel, rangeStart, rangeLength, patterns, matches);
}

const std::uint8_t* FindPattern(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                const char* text) {
    const ParsedPattern pattern = ParsePattern(text);
    const std::uint8_t* match = nullptr;
    FindPatterns(rangeStart, rangeLength, std::span(&pattern, 1), std::span(&match, 1));
    return match;
}

}  // namespace brassvane
