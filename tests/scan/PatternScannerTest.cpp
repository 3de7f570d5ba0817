#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fixtures/MappedImage.h"
#include "game/GamePatterns.h"
#include "scan/PatternScanner.h"

namespace brassvane {
// Tests named by the kernel in ctest's list, not by its number.
static void PrintTo(ScanKernel kernel, std::ostream* out) {
    *out << ScanKernelName(kernel);
}
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pattern = std::vector<PatternByte>;
constexpr PatternByte W{};  // a wildcard

constexpr PatternByte B(std::uint8_t value) {
    return {value, true};
}

// The text's grammar, held at compile time: a malformed text does not build at all.
static_assert(std::ranges::equal(CompilePattern<"48 8B 05 ?? ?? ?? ??">(),
                                 std::array{B(0x48), B(0x8B), B(0x05), W, W, W, W}));
static_assert(std::ranges::equal(CompilePattern<"48 8b c4 4C">(), CompilePattern<"48 8B C4 4c">()));
static_assert(std::ranges::equal(CompilePattern<"?? 00 FF">(), std::array{W, B(0x00), B(0xFF)}));
static_assert(CompilePattern<"">().empty());

std::ptrdiff_t OffsetOf(std::span<const std::uint8_t> memory, const std::uint8_t* match) {
    return match == nullptr ? -1 : match - memory.data();
}

ScanRange RangeOf(std::span<const std::uint8_t> memory) {
    return {memory.data(), static_cast<std::uint32_t>(memory.size())};
}

// Each kernel in turn; one this processor cannot run is skipped, and says so.
class EveryKernel : public ::testing::TestWithParam<ScanKernel> {
  protected:
    void SetUp() override {
        if (GetParam() == ScanKernel::Avx2 && ChosenScanKernel() != ScanKernel::Avx2)
            GTEST_SKIP() << "this processor cannot run the AVX2 kernel";
    }
};

struct FindCase {
    const char* what;
    Bytes memory;
    Pattern pattern;
    std::ptrdiff_t expected;  // -1: no match
};

class FindPatternTest : public EveryKernel {};

TEST_P(FindPatternTest, FindsTheLowestMatch) {
    const FindCase cases[] = {
        {"lowest of several", {1, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}, {B(0xAB), B(0xCD)}, 1},
        {"last byte of the range", {0, 0, 0, 0, 0, 0x12, 0x34}, {B(0x12), B(0x34)}, 5},
        {"wildcard at the last byte", {0, 0, 0, 0x12, 0x99}, {B(0x12), W}, 3},
        {"longer than the range", {0x12, 0x34}, {B(0x12), B(0x34), W}, -1},
        {"empty range", {}, {B(0x12)}, -1},
        {"empty range, empty pattern", {}, {}, -1},
        {"overlapping start", {0, 0, 0, 1}, {B(0), B(0), B(1)}, 1},
        {"empty pattern matches at the start", {7, 8}, {}, 0},
        {"wildcards alone match at the start", {7, 8, 9}, {W, W}, 0},
        {"wildcards longer than the range", {7}, {W, W}, -1},
        {"absent", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {B(4), B(6)}, -1},
    };
    for (const FindCase& c : cases) {
        // Exactly sized, so that the sanitizers catch any read past the range.
        const Bytes memory = c.memory;
        const ScanRange range = RangeOf(memory);
        const PatternView pattern = c.pattern;
        EXPECT_EQ(OffsetOf(memory, FindPatterns({&range, 1}, {&pattern, 1}, GetParam())[0].address),
                  c.expected)
            << c.what;
        EXPECT_EQ(OffsetOf(memory, FindPatternPlain(range, pattern)), c.expected)
            << c.what << " (plain search)";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, FindPatternTest, ::testing::ValuesIn(kScanKernels),
                         [](const auto& kernel) { return ScanKernelName(kernel.param); });

// ---- agreement with the plain search on generated inputs ----

class PatternScanAgreement : public EveryKernel {};

void ExpectSameAsPlain(ScanKernel kernel, std::span<const std::uint8_t> memory,
                       const std::vector<Pattern>& patterns, const std::string& context) {
    const ScanRange range = RangeOf(memory);
    const std::vector<PatternView> views(patterns.begin(), patterns.end());
    const std::vector<PatternMatch> found = FindPatterns({&range, 1}, views, kernel);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        ASSERT_EQ(OffsetOf(memory, found[i].address),
                  OffsetOf(memory, FindPatternPlain(range, patterns[i])))
            << ScanKernelName(kernel) << ", " << context << ", pattern " << i << " of "
            << patterns.size() << ", " << patterns[i].size() << " bytes, range " << range.length;
    }
}

// Memory drawn mostly from a few bytes that start many of the game's patterns, so that
// partial matches and near misses are everywhere.
Bytes MachineLikeMemory(std::mt19937& rng, std::size_t length) {
    static constexpr std::uint8_t kCommon[] = {0x48, 0x8B, 0x05, 0x00, 0xFF, 0x89, 0xC4};
    Bytes memory(length);
    for (auto& byte : memory) {
        byte =
            rng() % 4 != 0 ? kCommon[rng() % std::size(kCommon)] : static_cast<std::uint8_t>(rng());
    }
    return memory;
}

Pattern PatternFrom(std::mt19937& rng, const Bytes& memory) {
    const std::size_t length = 1 + rng() % 24;
    Pattern pattern;
    const bool fromMemory = memory.size() >= length && rng() % 4 != 0;
    const std::size_t start = fromMemory ? rng() % (memory.size() - length + 1) : 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto roll = rng() % 10;
        if (roll < 3) {
            pattern.push_back(W);
        } else if (fromMemory && roll < 9) {
            pattern.push_back(B(memory[start + i]));
        } else {
            pattern.push_back(B(static_cast<std::uint8_t>(rng())));
        }
    }
    return pattern;
}

Pattern Fixed(std::span<const std::uint8_t> bytes) {
    Pattern pattern;
    for (const std::uint8_t byte : bytes)
        pattern.push_back(B(byte));
    return pattern;
}

TEST_P(PatternScanAgreement, MatchesThePlainSearchOnGeneratedInputs) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = round % 10 == 0 ? 1000 + rng() % 4000 : rng() % 300;
        const Bytes memory = MachineLikeMemory(rng, length);
        std::vector<Pattern> patterns(1 + rng() % 14);
        for (auto& pattern : patterns)
            pattern = PatternFrom(rng, memory);
        ExpectSameAsPlain(GetParam(), memory, patterns, "round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A match at every offset of a range, so that it straddles every block and lane boundary
// of the kernels and falls into the tail they leave to plain verification.
TEST_P(PatternScanAgreement, FindsAMatchAtEveryOffset) {
    std::mt19937 rng(7);
    for (std::size_t patternLength : {1u, 2u, 3u, 4u, 17u, 36u, 82u, 130u}) {
        Bytes planted(patternLength);
        for (auto& byte : planted)
            byte = static_cast<std::uint8_t>(rng());
        Pattern pattern = Fixed(planted);
        if (patternLength > 3)
            pattern[1] = W;
        for (std::size_t length : {patternLength, patternLength + 40, std::size_t{300}}) {
            for (std::size_t offset = 0; offset + patternLength <= length; ++offset) {
                Bytes memory(length, 0x5A);
                std::copy(planted.begin(), planted.end(),
                          memory.begin() + static_cast<std::ptrdiff_t>(offset));
                // A second copy further on must not win over the first.
                if (offset + 2 * patternLength <= length) {
                    std::copy(planted.begin(), planted.end(),
                              memory.end() - static_cast<std::ptrdiff_t>(patternLength));
                }
                ExpectSameAsPlain(GetParam(), memory, {pattern},
                                  "offset " + std::to_string(offset));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// The range starting at every offset of a 64-byte line, with matches planted about the
// lines' and blocks' seams: a kernel reads a block from two bytes before it, and must
// neither miss nor invent a match however the range lies on the lines.
TEST_P(PatternScanAgreement, FindsTheSameWhereverTheRangeStarts) {
    std::mt19937 rng(64);
    constexpr auto kPlanted = CompilePattern<"4C 8D 05 ?? ?? ?? ?? 48 8B">();
    const Bytes clutter = MachineLikeMemory(rng, 1024);
    std::vector<Pattern> patterns = {Pattern(kPlanted.begin(), kPlanted.end())};
    for (int i = 0; i < 5; ++i)
        patterns.push_back(PatternFrom(rng, clutter));
    std::vector<std::uint8_t> storage(1024 + 128);
    const auto lineStart = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
    for (std::size_t start = 0; start < 64; ++start) {
        for (const std::size_t at :
             {0u,   1u,   29u,  30u,  31u,  32u,  33u,  61u,  62u,  63u,  64u,  65u,
              126u, 127u, 128u, 189u, 190u, 191u, 192u, 254u, 255u, 256u, 500u, 1014u}) {
            const std::span<std::uint8_t> memory(storage.data() + lineStart + start, 1024);
            std::copy(clutter.begin(), clutter.end(), memory.begin());
            for (std::size_t i = 0; i < kPlanted.size() && at + i < memory.size(); ++i) {
                if (kPlanted[i].fixed)
                    memory[at + i] = kPlanted[i].value;
            }
            ExpectSameAsPlain(GetParam(), memory, patterns,
                              "range at line offset " + std::to_string(start) + ", planted at " +
                                  std::to_string(at));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The game's own thirteen patterns, planted in generated machine-like memory, some twice
// and some as near misses, all found in one pass.
TEST_P(PatternScanAgreement, FindsTheGamePatternsTogether) {
    std::mt19937 rng(13);
    std::vector<Pattern> patterns;
    for (const PatternEntry& entry : kGamePatterns)
        patterns.emplace_back(entry.pattern.begin(), entry.pattern.end());
    for (int round = 0; round < 40; ++round) {
        Bytes memory = MachineLikeMemory(rng, 20000 + rng() % 20000);
        for (const PatternEntry& entry : kGamePatterns) {
            const int copies = static_cast<int>(rng() % 3);
            for (int copy = 0; copy < copies; ++copy) {
                Bytes bytes =
                    testing::PatternBytes(entry.pattern, static_cast<std::uint8_t>(rng()));
                if (rng() % 3 == 0)
                    bytes[rng() % bytes.size()] ^= 0x01;  // near miss
                const std::size_t at = rng() % (memory.size() - bytes.size());
                std::copy(bytes.begin(), bytes.end(),
                          memory.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        ExpectSameAsPlain(GetParam(), memory, patterns, "round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A match in the very last bytes of a range: the filter stops a block short of the end and
// hands the rest to a byte-by-byte tail. A tail that starts late leaves these unfound.
TEST_P(PatternScanAgreement, FindsAMatchInTheLastBytesOfARange) {
    constexpr std::uint8_t kBytes[] = {0xC7, 0x43, 0x18, 0x0D, 0x00, 0x00, 0x00, 0xC7};
    const Pattern pattern = Fixed(kBytes);
    constexpr std::size_t kPage = 4096;
    for (const std::size_t length : {4 * kPage, 4 * kPage + 37, kPage / 3 + 5}) {
        Bytes memory(length, 0x90);
        for (std::size_t back = pattern.size(); back <= pattern.size() + 100; ++back) {
            const std::size_t at = length - back;
            std::copy(std::begin(kBytes), std::end(kBytes), memory.begin() + static_cast<long>(at));
            ExpectSameAsPlain(GetParam(), memory, {pattern},
                              "range of " + std::to_string(length) + " bytes, the match " +
                                  std::to_string(back) + " from its end");
            if (::testing::Test::HasFatalFailure())
                return;
            std::fill_n(memory.begin() + static_cast<long>(at), pattern.size(), 0x90);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, PatternScanAgreement, ::testing::ValuesIn(kScanKernels),
                         [](const auto& kernel) { return ScanKernelName(kernel.param); });

// ---- several ranges ----

// Each pattern's match is its lowest in the first range, in the given order, that holds
// one: a later range is not searched for a pattern found, even where it lies lower.
TEST(FindPatterns, TakesTheFirstRangeInOrderAndTheLowestMatchWithin) {
    Bytes memory(3000, 0x90);
    const auto plant = [&memory](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<long>(at));
    };
    plant(100, {0xAA, 0xBB, 0xCC});   // in the second range, lowest in memory
    plant(2100, {0xAA, 0xBB, 0xCC});  // in the first range
    plant(2500, {0xAA, 0xBB, 0xCC});  // in the first range, higher
    plant(500, {0xDD, 0xEE, 0x11});   // in the second range only
    const ScanRange ranges[] = {{memory.data() + 2000, 1000}, {memory.data(), 1000}};
    static constexpr auto kFirst = CompilePattern<"AA BB CC">();
    static constexpr auto kSecond = CompilePattern<"DD ?? 11">();
    static constexpr auto kNowhere = CompilePattern<"12 34 56">();
    const PatternView patterns[] = {kFirst, kSecond, kNowhere};
    const std::vector<PatternMatch> found = FindPatterns(ranges, patterns);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(OffsetOf(memory, found[0].address), 2100);
    EXPECT_EQ(found[0].range, 0u);
    EXPECT_EQ(OffsetOf(memory, found[1].address), 500);
    EXPECT_EQ(found[1].range, 1u);
    EXPECT_EQ(found[2].address, nullptr);
}

TEST(FindPatterns, PatternMatchesAtTellsAMatchAtOnePosition) {
    const Bytes memory = {0x48, 0x8B, 0x05, 0x12, 0x34};
    EXPECT_TRUE(PatternMatchesAt(memory.data(), CompilePattern<"48 8B ?? 12">()));
    EXPECT_FALSE(PatternMatchesAt(memory.data(), CompilePattern<"48 8C ?? 12">()));
    EXPECT_FALSE(PatternMatchesAt(memory.data() + 1, CompilePattern<"48 8B ?? 12">()));
    EXPECT_TRUE(PatternMatchesAt(memory.data(), CompilePattern<"">()));
}

}  // namespace
}  // namespace brassvane
