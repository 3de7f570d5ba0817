#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "service/CallThunks.h"

namespace brassvane {
namespace {

// A stand-in for a game function, in the game's calling convention: it writes over the
// whole work area it was given and into its caller's home space, as the game's do, and
// remembers what it got.
struct Received {
    std::uint64_t arguments[4];
    std::uintptr_t ownFrame;
};
Received received;

__attribute__((ms_abi, noinline)) void GameFunction(void* scratch, std::uint64_t a, std::uint64_t b,
                                                    std::uint64_t c) {
    volatile std::uint8_t local = 0;
    received = {{reinterpret_cast<std::uintptr_t>(scratch), a, b, c},
                reinterpret_cast<std::uintptr_t>(&local)};
    std::memset(scratch, 0xCC, kScratchAreaSize);
    auto* home = static_cast<std::uint64_t*>(__builtin_frame_address(0)) + 2;  // above rip
    for (int i = 0; i < 4; ++i)
        home[i] = 0xDDDDDDDDDDDDDDDDu;
}

const std::uint8_t* Address(void (*function)(void*, std::uint64_t, std::uint64_t, std::uint64_t)
                                __attribute__((ms_abi))) {
    return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(function));
}

// The scratch area must be aligned, lie in a frame between the game function's and ours,
// and nothing of ours may be damaged by what the game function writes.
void ExpectScratchInTheThunksFrame(const volatile std::uint64_t* canary) {
    const std::uintptr_t scratch = received.arguments[0];
    EXPECT_EQ(scratch % kScratchAreaAlignment, 0u);
    EXPECT_GT(scratch, received.ownFrame);
    EXPECT_LT(scratch + kScratchAreaSize, reinterpret_cast<std::uintptr_t>(canary));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(canary[i], 0x1234567800000000u + unsigned(i)) << i;
}

TEST(CallThunks, HostFunctionGetsTheScratchAreaAndItsArguments) {
    volatile std::uint64_t canary[8];
    for (int i = 0; i < 8; ++i)
        canary[i] = 0x1234567800000000u + unsigned(i);
    CallHostFunction(Address(GameFunction), 1, 0xFFFFFFFFu, 0xABCDEF0123456789u);
    EXPECT_EQ(received.arguments[1], 1u);
    EXPECT_EQ(received.arguments[2], 0xFFFFFFFFu);
    EXPECT_EQ(received.arguments[3], 0xABCDEF0123456789u);
    ExpectScratchInTheThunksFrame(canary);

    CallHostFunction(Address(GameFunction));
    ExpectScratchInTheThunksFrame(canary);
}

TEST(CallThunks, ActionEventGets2000First) {
    volatile std::uint64_t canary[8];
    for (int i = 0; i < 8; ++i)
        canary[i] = 0x1234567800000000u + unsigned(i);
    CallActionEvent(Address(GameFunction), 0, 0x5000);
    EXPECT_EQ(received.arguments[1], 2000u);
    EXPECT_EQ(received.arguments[2], 0u);
    EXPECT_EQ(received.arguments[3], 0x5000u);
    ExpectScratchInTheThunksFrame(canary);
}

TEST(CallThunks, InfusionOpenerSetsTheSixteenWordsFirst) {
    std::int32_t flags[380] = {};
    std::int32_t* object = flags;
    const auto* root = reinterpret_cast<const std::uint8_t*>(&object);
    volatile std::uint64_t canary[8];
    for (int i = 0; i < 8; ++i)
        canary[i] = 0x1234567800000000u + unsigned(i);
    CallInfusionOpener(Address(GameFunction), root);
    for (int word = 0; word < 380; ++word)
        EXPECT_EQ(flags[word], word >= 344 && word <= 359 ? 1 : 0) << word;
    EXPECT_EQ(received.arguments[1], 1u);
    EXPECT_EQ(received.arguments[2], 0u);
    ExpectScratchInTheThunksFrame(canary);

    received = {};
    object = nullptr;
    CallInfusionOpener(Address(GameFunction), root);
    EXPECT_EQ(received.arguments[0], 0u) << "no flags object, no call";
}

}  // namespace
}  // namespace brassvane
