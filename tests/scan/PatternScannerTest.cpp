#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fixtures/MappedImage.h"
#include "game/GamePatterns.h"
#include "scan/MultiScan.h"
#include "scan/PatternScanner.h"
#include "scan/Processor.h"

namespace brassvane {
namespace scan {
// Tests named by the tier in ctest's list, not by its bytes.
static void PrintTo(Kernel kernel, std::ostream* out) {
    *out << KernelName(kernel);
}
}  // namespace scan
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t W = kWildcard;

struct ParseCase {
    const char* text;
    ParsedPattern expected;
};

void PrintTo(const ParseCase& parse, std::ostream* out) {
    *out << '"' << parse.text << '"';
}

class ParsePatternTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePatternTest, GivesOneElementPerToken) {
    EXPECT_EQ(ParsePattern(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParsePatternTest,
    ::testing::Values(
        ParseCase{"48 8B 05 ?? ?? ?? ??", {0x48, 0x8B, 0x05, W, W, W, W}},
        ParseCase{"48 8b c4 55 4C", {0x48, 0x8B, 0xC4, 0x55, 0x4C}},
        ParseCase{"48 8B C4 55 4c", {0x48, 0x8B, 0xC4, 0x55, 0x4C}}, ParseCase{"?", {W}},
        ParseCase{"??", {W}}, ParseCase{"? ?? 12", {W, W, 0x12}}, ParseCase{"", {}},
        // Three digits make one element that no byte equals.
        ParseCase{"100", {256}},
        // A stray character reads as 0 and ends where it began, so each one is a token.
        ParseCase{"48 zz 05", {0x48, 0, 0, 0x05}}, ParseCase{"0x1F 0X2a", {0x1F, 0x2A}},
        // The separator is never examined: any character after a token ends it.
        ParseCase{"48,8B;05", {0x48, 0x8B, 0x05}}, ParseCase{"48  8B", {0x48, 0x8B}},
        // Too many digits for 32 bits saturate instead of wrapping round to the wildcard.
        ParseCase{"FFFFFFFF", {INT32_MAX}}, ParseCase{"123456789ABCDEF", {INT32_MAX}}));

const std::uint8_t* Find(const Bytes& memory, const char* text) {
    return FindPattern(memory.data(), static_cast<std::uint32_t>(memory.size()), text);
}

std::ptrdiff_t OffsetOf(std::span<const std::uint8_t> memory, const std::uint8_t* match) {
    return match == nullptr ? -1 : match - memory.data();
}

struct FindCase {
    const char* what;
    Bytes memory;
    const char* pattern;
    std::ptrdiff_t expected;  // -1: no match
};

void PrintTo(const FindCase& find, std::ostream* out) {
    *out << find.what;
}

class FindPatternTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindPatternTest, FindsTheLowestMatch) {
    const FindCase& c = GetParam();
    // Exactly sized, so that the sanitizers catch any read past the range.
    const Bytes memory = c.memory;
    EXPECT_EQ(OffsetOf(memory, Find(memory, c.pattern)), c.expected) << c.what;
    EXPECT_EQ(OffsetOf(memory, scan::FindPatternPlain(memory.data(),
                                                      static_cast<std::uint32_t>(memory.size()),
                                                      ParsePattern(c.pattern))),
              c.expected)
        << c.what << " (plain search)";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FindPatternTest,
    ::testing::Values(
        FindCase{"lowest of several", {1, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}, "AB CD", 1},
        FindCase{"last byte of the range", {0, 0, 0, 0, 0, 0x12, 0x34}, "12 34", 5},
        FindCase{"wildcard at the last byte", {0, 0, 0, 0x12, 0x99}, "12 ??", 3},
        FindCase{"longer than the range", {0x12, 0x34}, "12 34 ??", -1},
        FindCase{"empty range", {}, "12", -1}, FindCase{"empty range, empty text", {}, "", -1},
        FindCase{"overlapping start", {0, 0, 0, 1}, "00 00 01", 1},
        FindCase{"three digits never match", {0x00, 0x01, 0x00, 0x01}, "100", -1},
        FindCase{"empty text matches at the start", {7, 8}, "", 0},
        FindCase{"wildcards alone match at the start", {7, 8, 9}, "?? ??", 0},
        FindCase{"wildcards longer than the range", {7}, "?? ??", -1},
        FindCase{"lower-case digits", {0, 0xC4, 0x4C}, "c4 4c", 1},
        FindCase{"absent", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "04 06", -1}));

// ---- agreement with the plain search on generated inputs ----

// Each tier in turn; a tier this processor cannot run is skipped, and says so.
class PatternScanAgreement : public ::testing::TestWithParam<scan::Kernel> {
  protected:
    void SetUp() override {
        if (!scan::Supported(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << scan::KernelName(GetParam())
                         << " kernel";
    }
};

void ExpectSameAsPlain(scan::Kernel kernel, std::span<const std::uint8_t> memory,
                       const std::vector<ParsedPattern>& patterns, const std::string& context) {
    const auto length = static_cast<std::uint32_t>(memory.size());
    std::vector<const std::uint8_t*> matches(patterns.size(), memory.data() + 1);
    scan::FindPatternsWith(kernel, memory.data(), length, patterns, matches);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::uint8_t* plain = scan::FindPatternPlain(memory.data(), length, patterns[i]);
        ASSERT_EQ(OffsetOf(memory, matches[i]), OffsetOf(memory, plain))
            << scan::KernelName(kernel) << ", " << context << ", pattern " << i << " of "
            << patterns.size() << ", " << patterns[i].size() << " elements, range " << length;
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

ParsedPattern PatternFrom(std::mt19937& rng, const Bytes& memory) {
    const std::size_t length = 1 + rng() % 24;
    ParsedPattern pattern;
    const bool fromMemory = memory.size() >= length && rng() % 4 != 0;
    const std::size_t start = fromMemory ? rng() % (memory.size() - length + 1) : 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto roll = rng() % 10;
        if (roll < 3) {
            pattern.push_back(W);
        } else if (fromMemory && roll < 9) {
            pattern.push_back(memory[start + i]);
        } else {
            pattern.push_back(static_cast<std::int32_t>(rng() % 256));
        }
    }
    if (rng() % 50 == 0)
        pattern[rng() % length] = 256;  // cannot match
    return pattern;
}

TEST_P(PatternScanAgreement, MatchesThePlainSearchOnGeneratedInputs) {
    std::mt19937 rng(20261212);
    const scan::Kernel kernel = GetParam();
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = round % 10 == 0 ? 1000 + rng() % 4000 : rng() % 300;
        const Bytes memory = MachineLikeMemory(rng, length);
        std::vector<ParsedPattern> patterns(1 + rng() % 14);
        for (auto& pattern : patterns)
            pattern = PatternFrom(rng, memory);
        ExpectSameAsPlain(kernel, memory, patterns, "round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A match at every offset of a range, so that it straddles every block and lane boundary
// of every kernel and falls into the tail the kernels leave to plain verification.
TEST_P(PatternScanAgreement, FindsAMatchAtEveryOffset) {
    std::mt19937 rng(7);
    const scan::Kernel kernel = GetParam();
    for (std::size_t patternLength : {1u, 2u, 3u, 4u, 17u, 36u, 82u, 130u}) {
        Bytes planted(patternLength);
        for (auto& byte : planted)
            byte = static_cast<std::uint8_t>(rng());
        ParsedPattern pattern(planted.begin(), planted.end());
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
                ExpectSameAsPlain(kernel, memory, {pattern}, "offset " + std::to_string(offset));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// The range starting at every offset of a 64-byte line, with matches planted about the
// lines' and blocks' seams: the widest kernel reads the range a whole line at a time and
// shifts bytes across lanes in registers, and must neither miss nor invent a match however
// the range lies on the lines.
TEST_P(PatternScanAgreement, FindsTheSameWhereverTheRangeStarts) {
    std::mt19937 rng(64);
    const ParsedPattern pattern = ParsePattern("4C 8D 05 ?? ?? ?? ?? 48 8B");
    const Bytes clutter = MachineLikeMemory(rng, 1024);
    std::vector<ParsedPattern> patterns = {pattern};
    for (int i = 0; i < 5; ++i)
        patterns.push_back(PatternFrom(rng, clutter));
    std::vector<std::uint8_t> storage(1024 + 128);
    const auto lineStart = (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
    const scan::Kernel kernel = GetParam();
    for (std::size_t start = 0; start < 64; ++start) {
        for (const std::size_t at :
             {0u,   1u,   29u,  30u,  31u,  32u,  33u,  61u,  62u,  63u,  64u,  65u,
              126u, 127u, 128u, 189u, 190u, 191u, 192u, 254u, 255u, 256u, 500u, 1014u}) {
            const std::span<std::uint8_t> memory(storage.data() + lineStart + start, 1024);
            std::copy(clutter.begin(), clutter.end(), memory.begin());
            for (std::size_t i = 0; i < pattern.size() && at + i < memory.size(); ++i) {
                if (pattern[i] != W)
                    memory[at + i] = static_cast<std::uint8_t>(pattern[i]);
            }
            ExpectSameAsPlain(kernel, memory, patterns,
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
    std::vector<ParsedPattern> patterns;
    for (const PatternEntry& entry : kGamePatterns)
        patterns.push_back(ParsePattern(entry.pattern));
    const scan::Kernel kernel = GetParam();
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
        ExpectSameAsPlain(kernel, memory, patterns, "round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A match in the very last bytes of a range: the filter stops a block short of the end and
// hands the rest to a byte-by-byte tail. A tail that starts late leaves these unfound.
TEST_P(PatternScanAgreement, FindsAMatchInTheLastBytesOfARange) {
    const ParsedPattern pattern = ParsePattern("C7 43 18 0D 00 00 00 C7");
    constexpr std::size_t kPage = 4096;
    const scan::Kernel kernel = GetParam();
    for (const std::size_t length : {4 * kPage, 4 * kPage + 37, kPage / 3 + 5}) {
        Bytes memory(length, 0x90);
        for (std::size_t back = pattern.size(); back <= pattern.size() + 100; ++back) {
            const std::size_t at = length - back;
            std::copy(pattern.begin(), pattern.end(), memory.begin() + static_cast<long>(at));
            ExpectSameAsPlain(kernel, memory, {pattern},
                              "range of " + std::to_string(length) + " bytes, the match " +
                                  std::to_string(back) + " from its end");
            if (::testing::Test::HasFatalFailure())
                return;
            std::fill_n(memory.begin() + static_cast<long>(at), pattern.size(), 0x90);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTier, PatternScanAgreement, ::testing::ValuesIn(scan::kKernels),
                         [](const ::testing::TestParamInfo<scan::Kernel>& tier) {
                             std::string name = scan::KernelName(tier.param);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// ---- which kernel runs ----

// What the processor offers, read by the compiler's own feature query (its own CPUID and
// XGETBV reading, not ours): a misread leaf, register or bit would silently fall back to
// a slower kernel, and only speed would show it.
TEST(KernelChoice, TheKernelsOfferedAreTheOnesTheProcessorHas) {
    __builtin_cpu_init();
    const struct {
        scan::Kernel kernel;
        bool has;
    } tiers[] = {
        {scan::Kernel::Sse2, true},  // every x86-64 processor
        {scan::Kernel::Ssse3, __builtin_cpu_supports("ssse3") != 0},
        {scan::Kernel::Avx, __builtin_cpu_supports("avx") != 0},
        {scan::Kernel::Avx2, __builtin_cpu_supports("avx2") != 0},
        {scan::Kernel::Avx512bw,
         __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0},
    };
    for (const auto& tier : tiers)
        EXPECT_EQ(scan::Supported(tier.kernel), tier.has) << scan::KernelName(tier.kernel);
}

// Every search runs the widest kernel this processor has, and says which.
TEST(KernelChoice, EverySearchRunsTheWidestKernel) {
    EXPECT_TRUE(scan::Supported(scan::WidestKernel()));
    for (const scan::Kernel kernel : scan::kKernels) {
        if (scan::Supported(kernel)) {
            EXPECT_LE(static_cast<int>(kernel), static_cast<int>(scan::WidestKernel()));
        }
    }
    EXPECT_STREQ(ScanKernelName(), scan::KernelName(scan::WidestKernel()));
}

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
    const char* const patterns[] = {"AA BB CC", "DD ?? 11", "12 34 56"};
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
    EXPECT_TRUE(PatternMatchesAt(memory.data(), ParsePattern("48 8B ?? 12")));
    EXPECT_FALSE(PatternMatchesAt(memory.data(), ParsePattern("48 8C ?? 12")));
    EXPECT_FALSE(PatternMatchesAt(memory.data() + 1, ParsePattern("48 8B ?? 12")));
    EXPECT_TRUE(PatternMatchesAt(memory.data(), ParsePattern("")));
}

}  // namespace
}  // namespace brassvane
