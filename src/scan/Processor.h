// The scan's tiers, one per instruction set it has a filter for, and which of them this
// processor and its system can run.
#pragma once

#include <cstddef>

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
// The widest kernel this processor can run (of the two 16-byte ones, AVX): the one every
// search runs.
Kernel WidestKernel();

}  // namespace brassvane::scan
