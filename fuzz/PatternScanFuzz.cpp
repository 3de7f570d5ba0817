// Feeds arbitrary bytes to the pattern scanner: the input up to the first zero byte is
// pattern text (several patterns, split at '|'), the rest is the range searched. Every
// result must be what the plain byte-by-byte search gives, for FindPattern alone, for
// the one-pass search of all patterns together, and for each kernel this processor has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scan/MultiScan.h"
#include "scan/PatternScanner.h"
#include "scan/Processor.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brassvane;
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textLength = split == nullptr ? size : static_cast<std::size_t>(split - data);
    const std::string text(reinterpret_cast<const char*>(data), textLength);
    // The range lives in a buffer of its own size, so that a read past it is caught.
    const std::size_t rangeLength = split == nullptr ? 0 : size - textLength - 1;
    std::vector<std::uint8_t> range(data + size - rangeLength, data + size);
    const std::uint8_t* start = range.empty() ? nullptr : range.data();
    const auto length = static_cast<std::uint32_t>(range.size());

    std::vector<std::string> texts;
    std::vector<ParsedPattern> patterns;
    std::vector<const std::uint8_t*> expected;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = text.find('|', from);
        const std::string& one =
            texts.emplace_back(text.substr(from, bar == std::string::npos ? bar : bar - from));
        patterns.push_back(ParsePattern(one.c_str()));
        expected.push_back(scan::FindPatternPlain(start, length, patterns.back()));
        Require(FindPattern(start, length, one.c_str()) == expected.back());
        if (bar == std::string::npos || patterns.size() == 16)
            break;
        from = bar + 1;
    }
    for (const scan::Kernel kernel : scan::kKernels) {
        std::vector<const std::uint8_t*> found(patterns.size());
        scan::FindPatternsWith(kernel, start, length, patterns, found);
        Require(found == expected);
    }
    std::vector<const char*> pointers;
    for (const std::string& one : texts)
        pointers.push_back(one.c_str());
    const ScanRange whole[] = {{start, length}};
    const std::vector<PatternMatch> together = FindPatterns(whole, pointers);
    for (std::size_t i = 0; i < patterns.size(); ++i)
        Require(together[i].address == expected[i]);
    return 0;
}
