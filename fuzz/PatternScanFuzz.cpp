// Feeds arbitrary bytes to the pattern scanner. The input is a count of patterns (its first
// byte, up to 16), then each pattern as its length (one byte, up to 63) and two bytes for
// each of its bytes: the value, and whether it is a wildcard (an odd second byte); the rest
// is the range searched. Every result must be what the plain byte-by-byte search gives,
// for each kernel this processor has, over one range and over the range cut in two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "scan/PatternScanner.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brassvane;
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    std::vector<std::vector<PatternByte>> patterns(1 + next() % 16);
    for (auto& pattern : patterns) {
        pattern.resize(next() % 64);
        for (PatternByte& byte : pattern) {
            const std::uint8_t value = next();
            const bool fixed = (next() & 1) == 0;
            byte = {fixed ? value : std::uint8_t{0}, fixed};
        }
    }
    // The range lives in a buffer of its own size, so that a read past it is caught.
    std::vector<std::uint8_t> memory(data + std::min(at, size), data + size);
    const ScanRange whole{memory.empty() ? nullptr : memory.data(),
                          static_cast<std::uint32_t>(memory.size())};
    const std::vector<PatternView> views(patterns.begin(), patterns.end());
    std::vector<const std::uint8_t*> expected;
    for (const PatternView pattern : views)
        expected.push_back(FindPatternPlain(whole, pattern));

    // The same memory as two ranges, the second half first: a pattern is taken from the
    // first range in order that holds it.
    const std::uint32_t half = whole.length / 2;
    const ScanRange halves[] = {
        {whole.start == nullptr ? nullptr : whole.start + half, whole.length - half},
        {whole.start, half}};
    for (const ScanKernel kernel : kScanKernels) {
        const std::vector<PatternMatch> found = FindPatterns({&whole, 1}, views, kernel);
        for (std::size_t i = 0; i < views.size(); ++i)
            Require(found[i].address == expected[i] && found[i].range == 0);
        const std::vector<PatternMatch> split = FindPatterns(halves, views, kernel);
        for (std::size_t i = 0; i < views.size(); ++i) {
            const std::uint8_t* first = FindPatternPlain(halves[0], views[i]);
            const std::size_t range = first != nullptr ? 0 : 1;
            Require(split[i].address ==
                    (first != nullptr ? first : FindPatternPlain(halves[1], views[i])));
            Require(split[i].address == nullptr || split[i].range == range);
        }
    }
    return 0;
}
