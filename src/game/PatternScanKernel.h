// Internals of the pattern search that tests and benchmarks reach into: which SIMD
// kernel filters candidates, and the plain search that every kernel must agree with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "game/PatternScanner.h"

namespace brassvane::scan {

// Lowest tier first.
enum class Kernel {
    Sse2,      // byte compares of rare keys, one byte or a pair; every x86-64 processor has it
    Ssse3,     // nibble-table filter over 3-byte anchors of up to eight buckets, 16 bytes
    Avx,       // the same in AVX's three-operand encoding: no register copies, 16 bytes
    Avx2,      // the same filter, 32 bytes an instruction
    Avx512bw,  // the same filter, 64 bytes an instruction
};
inline constexpr Kernel kKernels[] = {Kernel::Sse2, Kernel::Ssse3, Kernel::Avx, Kernel::Avx2,
                                      Kernel::Avx512bw};
const char* KernelName(Kernel kernel);

// Whether this processor, and the system's saving of its registers, let the kernel run
// (CPUID, and XGETBV for the AVX and AVX-512 register state).
bool Supported(Kernel kernel);
// The widest kernel this processor can run (of the two 16-byte ones, AVX).
Kernel WidestKernel();

// The kernel FindPatterns runs, and why: where both AVX2 and AVX-512BW can run, a race
// between the two decides while the scan runs (game/scan/KernelRace.cpp tells how).
struct KernelChoice {
    Kernel kernel = Kernel::Sse2;
    bool measured = false;
    std::size_t racedBytes = 0;                     // what the two scanned in turns, when measured
    std::uint64_t firstTicks = 0, secondTicks = 0;  // AVX2's and AVX-512BW's median turn, in
                                                    // TSC ticks
    unsigned switches = 0;                          // times the lead changed hands after
    // The two scanned in turns, but every match was found, or the range ended, before the
    // race had run its course: nothing decided between them.
    bool undecided = false;
};
inline constexpr std::size_t kRaceSegmentBytes = 128 << 10;
inline constexpr int kRaceTurns = 16;           // each
inline constexpr std::size_t kWatchEvery = 16;  // segments after the race, one the slower's
// What the race times its turns with: read before and after each turn, told which kernel
// runs it. The processor's time-stamp counter; tests give a clock with kernels of known
// speeds, to see the race follow them.
class RaceClock {
  public:
    virtual std::uint64_t Ticks(Kernel running) = 0;

  protected:
    ~RaceClock() = default;
};
RaceClock& TimeStampCounter();
// FindPatterns racing AVX2 and AVX-512BW where both run (else with the widest kernel):
// the matches, and what the race measured (nothing when the range was too short).
KernelChoice FindPatternsRacing(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                std::span<const ParsedPattern> patterns,
                                std::span<const std::uint8_t*> matches,
                                RaceClock& clock = TimeStampCounter());
// FindPatterns with the process's choice, racing for it until a range decides it.
void FindPatternsChoosing(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                          std::span<const ParsedPattern> patterns,
                          std::span<const std::uint8_t*> matches);
// The choice made so far: the measured one; else, where only ranges too short for the race
// were scanned, that undecided race; else the widest kernel.
KernelChoice KernelChosen();
// The choice as the log tells it.
std::string DescribeKernelChoice(const KernelChoice& choice);

// FindPatterns with a given kernel; one the processor cannot run falls back to the widest
// it can.
void FindPatternsWith(Kernel kernel, const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                      std::span<const ParsedPattern> patterns,
                      std::span<const std::uint8_t*> matches);

// The plain byte-by-byte search: every position from the lowest, every element in order.
const std::uint8_t* FindPatternPlain(const std::uint8_t* rangeStart, std::uint32_t rangeLength,
                                     const ParsedPattern& pattern);

// Share of each byte value in x86-64 machine code, in parts per million (never 0).
// Measured over the code sections of a large set of Windows x64 DLLs with
// tools/byte_frequency.py; used to anchor each pattern on its rarest bytes.
inline constexpr std::uint32_t kCodeByteFrequencyPpm[256] = {
    167374, 19386, 7870,  7745,  7402,  11518, 3779,  2521, 8852,  1979,  1412, 1343,  1877,  6850,
    1113,   34247, 7359,  2792,  739,   1037,  1431,  6580, 731,   655,   2448, 590,   509,   509,
    786,    846,   445,   9910,  6667,  547,   664,   432,  30301, 2342,  425,  411,   5452,  1252,
    617,    512,   828,   904,   2191,  588,   5288,  5915, 447,   668,   688,  826,   443,   456,
    4123,   2495,  488,   760,   1046,  1062,  450,   490,  6279,  12585, 1152, 2960,  17361, 4646,
    1574,   995,   63757, 5122,  773,   1209,  20724, 2196, 810,   635,   3723, 1611,  609,   3061,
    4430,   1948,  2650,  2194,  2528,  1598,  644,   3476, 2862,  2180,  3276, 2398,  2114,  411,
    444,    1050,  917,   1258,  10548, 396,   1527,  546,  387,   474,   1558, 410,   905,   879,
    1475,   500,   852,   730,   5841,  4320,  783,   622,  1403,  563,   450,  612,   1642,  494,
    829,    660,   4543,  2436,  694,   14725, 11995, 9649, 817,   755,   2074, 40483, 406,   19919,
    1834,   20600, 587,   455,   19425, 489,   390,   535,  2156,  536,   439,  382,   980,   393,
    352,    331,   822,   375,   348,   377,   975,   366,  334,   368,   696,  532,   597,   322,
    1206,   401,   434,   415,   694,   378,   347,   551,  993,   424,   364,  380,   780,   373,
    2838,   2242,  3273,  3684,  2541,  633,   1144,  508,  675,   646,   8875, 3879,  2681,  7143,
    4843,   1177,  2471,  4871,  1755,  3023,  986,   1485, 1204,  723,   1021, 752,   2261,  1326,
    2990,   1228,  585,   950,   1329,  896,   2026,  2340, 1321,  1255,  498,  497,   515,   513,
    2253,   1040,  1152,  572,   752,   571,   531,   561,  11043, 6717,  1370, 3110,  3700,  1112,
    617,    1135,  1944,  1964,  2462,  4822,  619,   623,  4692,  1143,  2844, 1923,  1978,  1187,
    1503,   1943,  3823,  42481,
};

}  // namespace brassvane::scan
