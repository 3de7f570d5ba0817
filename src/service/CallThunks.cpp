#include "service/CallThunks.h"

#include "game/HostMemory.h"

namespace brassvane {

namespace {

#define BRASS_VANE_HOST_CALL __attribute__((ms_abi))
// A game function is machine code at an address, whatever C++ type its call is given: a
// sanitizer that checks a call's type against the function's (clang's "function") has
// nothing to check here.
#ifdef __clang__
#define BRASS_VANE_CALLS_HOST_CODE __attribute__((noinline, no_sanitize("function")))
#else
#define BRASS_VANE_CALLS_HOST_CODE __attribute__((noinline))
#endif
using HostFunction1 = void BRASS_VANE_HOST_CALL (*)(void*);
using HostFunction4 = void BRASS_VANE_HOST_CALL (*)(void*, std::uint64_t, std::uint64_t,
                                                    std::uint64_t);

template <typename Function>
Function AsFunction(const std::uint8_t* address) {
    return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(address));
}

constexpr std::ptrdiff_t kInfusionWords = 1376;
constexpr int kInfusionWordCount = 16;
constexpr std::uint64_t kActionEventDuration = 2000;

}  // namespace

// Not inlined: the scratch area must belong to the thunk's own frame, which ends when the
// game's function has returned.
BRASS_VANE_CALLS_HOST_CODE void CallHostFunction(const std::uint8_t* function) {
    alignas(kScratchAreaAlignment) std::uint8_t scratch[kScratchAreaSize];
    AsFunction<HostFunction1>(function)(scratch);
}

BRASS_VANE_CALLS_HOST_CODE void CallHostFunction(const std::uint8_t* function, std::uint64_t first,
                                                 std::uint64_t second, std::uint64_t third) {
    alignas(kScratchAreaAlignment) std::uint8_t scratch[kScratchAreaSize];
    AsFunction<HostFunction4>(function)(scratch, first, second, third);
}

BRASS_VANE_CALLS_HOST_CODE void CallActionEvent(const std::uint8_t* function, std::uint64_t first,
                                                std::uint64_t second) {
    alignas(kScratchAreaAlignment) std::uint8_t scratch[kScratchAreaSize];
    AsFunction<HostFunction4>(function)(scratch, kActionEventDuration, first, second);
}

BRASS_VANE_CALLS_HOST_CODE void CallInfusionOpener(const std::uint8_t* function,
                                                   const std::uint8_t* progressFlagsRoot) {
    std::uint8_t* flags =
        progressFlagsRoot == nullptr ? nullptr : ReadHostPointer(progressFlagsRoot);
    if (flags == nullptr)
        return;
    for (int word = 0; word < kInfusionWordCount; ++word)
        WriteHost<std::int32_t>(flags + kInfusionWords + 4 * word, 1);
    alignas(kScratchAreaAlignment) std::uint8_t scratch[kScratchAreaSize];
    AsFunction<HostFunction4>(function)(scratch, 1, 0, 0);
}

}  // namespace brassvane
