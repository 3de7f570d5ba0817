/*
 * Works out which of the scan's kernels can run here, and names them. The first question to
 * Supported reads the features into a static, which answers later ones; WidestKernel puts that
 * question for each tier. A feature stays false until its test passes, so leaving the reading
 * early still keeps the lower tiers found so far.
 */
#include <cpuid.h>

#include <cstdint>

#include "scan/Processor.h"

namespace brassvane::scan {

namespace {

// What this processor offers, read once: CPUID for the instructions, XGETBV for whether the
// system saves the registers they use (a processor may have AVX-512 the system leaves off).
struct Features {
    bool ssse3 = false, avx = false, avx2 = false, avx512bw = false;
};

// Register 0 holds the enabled state bits, returned in edx:eax. The instruction faults unless
// CPUID reports OSXSAVE, so the caller must test that bit first.
std::uint64_t EnabledRegisterState() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t{high} << 32 | low;
}

Features ReadFeatures() {
    Features features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return features;
    features.ssse3 = (c & bit_SSSE3) != 0;
    const bool osSaves = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
    if (!osSaves)
        return features;
    const std::uint64_t state = EnabledRegisterState();
    const bool ymm = (state & 0x6) == 0x6;    // SSE and AVX state
    // A state of 0x07 passes the mask above but gives 0x06 here, so AVX2 can be on with AVX-512
    // off.
    const bool zmm = (state & 0xE6) == 0xE6;  // and the AVX-512 opmask and upper registers
    features.avx = ymm && features.ssse3;
    // The macro below does not check that leaf 7 exists.
    if (__get_cpuid_max(0, nullptr) < 7)
        return features;
    __cpuid_count(7, 0, a, b, c, d);
    features.avx2 = ymm && (b & bit_AVX2) != 0;
    features.avx512bw = zmm && features.avx2 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
    return features;
}

const Features& ProcessorFeatures() {
    static const Features features = ReadFeatures();
    return features;
}

}  // namespace

const char* KernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::Sse2:
            return "SSE2";
        case Kernel::Ssse3:
            return "SSSE3";
        case Kernel::Avx:
            return "AVX";
        case Kernel::Avx2:
            return "AVX2";
        case Kernel::Avx512bw:
            return "AVX-512BW";
    }
    return "?";
}

bool Supported(Kernel kernel) {
    const Features& features = ProcessorFeatures();
    switch (kernel) {
        case Kernel::Sse2:
            return true;
        case Kernel::Ssse3:
            return features.ssse3;
        case Kernel::Avx:
            return features.avx;
        case Kernel::Avx2:
            return features.avx2;
        case Kernel::Avx512bw:
            return features.avx512bw;
    }
    return false;
}

Kernel WidestKernel() {
    Kernel widest = Kernel::Sse2;
    // The tiers are listed lowest first, so the last supported one wins.
    for (const Kernel kernel : kKernels) {
        if (Supported(kernel))
            widest = kernel;
    }
    return widest;
}

}  // namespace brassvane::scan
