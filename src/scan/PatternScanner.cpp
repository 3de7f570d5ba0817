#include "game/PatternScanner.h"

#include <algorithm>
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

void FindPatterns(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                  std::span<const ParsedPattern> patterns, std::span<const std::uint8_t*> matches) {
    scan::FindPatternsChoosing(rangeStart, rangeLength, patterns, matches);
}

const std::uint8_t* FindPattern(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                const char* text) {
    const ParsedPattern pattern = ParsePattern(text);
    const std::uint8_t* match = nullptr;
    FindPatterns(rangeStart, rangeLength, std::span(&pattern, 1), std::span(&match, 1));
    return match;
}

}  // namespace brassvane
