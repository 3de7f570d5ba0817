// Byte-pattern search over a program's image: all the binding knows of the scanner.
//
// A pattern is written as text, "48 8B 05 ?? ?? ?? ??": one token per byte, two hex
// digits for a byte that must stand there, "??" for any byte, one blank between tokens.
// Every pattern is a constant of the build: CompilePattern turns its text into bytes
// while compiling, so a malformed pattern fails the build and nothing is parsed at run
// time. A search returns the lowest address at which every byte matches, exactly as the
// plain search (FindPatternPlain) does; underneath, one pass over a range filters the
// candidates of all its patterns at once with SIMD instructions (Scanner.cpp tells how),
// so that a scan of the whole game costs about one read of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brassvane {

// One byte of a pattern: the value that must stand there, or any byte.
struct PatternByte {
    std::uint8_t value = 0;  // 0 under a wildcard
    bool fixed = false;
    friend constexpr bool operator==(const PatternByte&, const PatternByte&) = default;
};
using PatternView = std::span<const PatternByte>;

// The text of a pattern as a template argument, so that its length sizes the result.
template <std::size_t N>
struct PatternText {
    char chars[N];
    consteval PatternText(const char (&text)[N]) { std::copy_n(text, N, chars); }
    consteval std::string_view View() const { return {chars, N - 1}; }
};

// The bytes of a pattern text. Anything but tokens of two hex digits or "??", each
// separated by one blank, is thrown, which fails the build.
template <PatternText kText>
consteval auto CompilePattern() {
    constexpr std::string_view text = kText.View();
    if ((text.size() + 1) % 3 != 0 && !text.empty())
        throw "a pattern is tokens of two characters with one blank between";
    std::array<PatternByte, (text.size() + 1) / 3> bytes{};
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw "a pattern's byte is two hex digits or ??";
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char high = text[3 * i], low = text[3 * i + 1];
        if (3 * i + 2 < text.size() && text[3 * i + 2] != ' ')
            throw "a pattern's tokens are separated by one blank";
        if (high == '?' && low == '?')
            continue;
        bytes[i] = {static_cast<std::uint8_t>(digit(high) * 16 + digit(low)), true};
    }
    return bytes;
}

// Whether every byte of `pattern` matches at `at`, which must be readable for its size.
inline bool PatternMatchesAt(const std::uint8_t* at, PatternView pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i].fixed && pattern[i].value != at[i])
            return false;
    }
    return true;
}

// A stretch of memory to search, one section of an image say.
struct ScanRange {
    const std::uint8_t* start;
    std::uint32_t length;
};

// Where a pattern was found: its first byte, and which range holds it; null when nowhere.
struct PatternMatch {
    const std::uint8_t* address = nullptr;
    std::size_t range = 0;
};

// The SIMD instructions a pass filters with: SSE2, which every x86-64 processor has, or
// AVX2, which most players' processors have.
enum class ScanKernel { Sse2, Avx2 };
inline constexpr ScanKernel kScanKernels[] = {ScanKernel::Sse2, ScanKernel::Avx2};
const char* ScanKernelName(ScanKernel kernel);
// AVX2 where this processor and its system run it, otherwise SSE2.
ScanKernel ChosenScanKernel();

// The first match of each pattern over `ranges` in their order: the lowest one in the
// first range that holds one (a pattern found is not looked for in later ranges). Each
// range is read once, for all the patterns not found before it. A kernel this processor
// cannot run is not run: the chosen one is, instead.
std::vector<PatternMatch> FindPatterns(std::span<const ScanRange> ranges,
                                       std::span<const PatternView> patterns,
                                       ScanKernel kernel = ChosenScanKernel());

// The reference every kernel is held to: every position from the lowest, every byte in
// order. The lowest match in the range, or null; a pattern of no bytes matches at the
// start of any range that is not empty.
const std::uint8_t* FindPatternPlain(ScanRange range, PatternView pattern);

}  // namespace brassvane
