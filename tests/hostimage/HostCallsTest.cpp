// Runs as DarkSoulsIII.exe under Wine: the menu actions call the game stand-in's real
// functions, found by the binding, through the call thunks. Their prologues write into
// the scratch area and into the caller's home space as the game's do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/ProcessState.h"
#include "game/Binding.h"
#include "hostimage/HostImage.h"
#include "platform/Platform.h"
#include "service/CallThunks.h"
#include "service/MenuActions.h"
#include "service/OfferService.h"

namespace brassvane {
namespace {

class HostCalls : public ::testing::Test {
  protected:
    testing::ProcessStateGuard guard_;

    void SetUp() override {
        gameDefinition = GameDefinition{};
        EstablishGameDefinition();
        for (int i = 0; i < 16; ++i)
            canary_[i] = 0x5A5A5A5A00000000u + unsigned(i);
    }

    // The scratch area: aligned, above the called function's return address (so in a
    // frame of the thunk's, not the callee's), below everything of ours, and nothing of
    // ours damaged.
    void ExpectScratchArea(const HostCallRecord& record) {
        const std::uint64_t scratch = record.arguments[0];
        EXPECT_EQ(scratch % 16, 0u);
        EXPECT_GT(scratch, record.entryStackPointer);
        EXPECT_LE(scratch + kScratchAreaSize, reinterpret_cast<std::uintptr_t>(canary_));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(canary_[i], 0x5A5A5A5A00000000u + unsigned(i));
    }

    volatile std::uint64_t canary_[16];
    OfferService service_;
};

std::uint64_t Address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

TEST_F(HostCalls, ShopOpenerGetsTheWidenedRowRangeAndTheCallArea) {
    ShopData shop;
    shop.menuType = LineupShop;
    shop.lineupBegin = 1;
    shop.lineupEnd = -2;  // an ID above 2^31 must not be sign-extended
    const std::uint32_t before = hostShopOpenerCall.calls;
    RunMenuAction(service_, shop);
    EXPECT_EQ(hostShopOpenerCall.calls, before + 1);
    EXPECT_EQ(hostShopOpenerCall.arguments[1], 1u);
    EXPECT_EQ(hostShopOpenerCall.arguments[2], 0xFFFFFFFEu);
    EXPECT_EQ(hostShopOpenerCall.arguments[3], Address(service_.hostCallArea));
    ExpectScratchArea(hostShopOpenerCall);
}

TEST_F(HostCalls, ExperimentalMenusGetOnlyTheScratchArea) {
    const struct {
        std::uint8_t menuType;
        HostCallRecord* record;
    } menus[] = {{RespecMenu, &hostMenuOpener13Call},
                 {AppearanceMenu, &hostMenuOpener10Call},
                 {MatchMenu, &hostMenuOpener14Call}};
    for (const auto& menu : menus) {
        ShopData shop;
        shop.menuType = menu.menuType;
        const std::uint32_t before = menu.record->calls;
        RunMenuAction(service_, shop);
        EXPECT_EQ(menu.record->calls, before + 1) << int{menu.menuType};
        ExpectScratchArea(*menu.record);
    }
}

TEST_F(HostCalls, InfusionMenuSetsTheWordsAndCallsWithOneAndZero) {
    std::int32_t flags[400] = {};
    hostProgressFlagsRoot = reinterpret_cast<std::uint8_t*>(flags);
    ShopData shop;
    shop.menuType = InfusionMenu;
    RunMenuAction(service_, shop);
    for (int word = 0; word < 400; ++word)
        EXPECT_EQ(flags[word], word >= 344 && word <= 359 ? 1 : 0) << word;
    EXPECT_EQ(hostMenuOpener07Call.arguments[1], 1u);
    EXPECT_EQ(hostMenuOpener07Call.arguments[2], 0u);
    ExpectScratchArea(hostMenuOpener07Call);

    const std::uint32_t before = hostMenuOpener07Call.calls;
    hostProgressFlagsRoot = nullptr;
    RunMenuAction(service_, shop);
    EXPECT_EQ(hostMenuOpener07Call.calls, before) << "no flags object: nothing opened";
}

TEST_F(HostCalls, QuotationIsShownThroughTheBannerAndPutBack) {
    const std::u16string banner(hostActionEventInfoText, std::size(hostActionEventInfoText));
    static std::uint32_t slept;
    {
        testing::ProcessStateGuard guard;
        guard.platform().sleepMilliseconds = [](std::uint32_t ms) { slept += ms; };
        ShopData shop;
        shop.menuType = 77;  // no such offer: the quotation
        RunMenuAction(service_, shop);
    }

    EXPECT_EQ(std::u16string(hostShownActionEventText, 53),
              std::u16string(QuotationText, kQuotationUnits));
    EXPECT_EQ(std::u16string(hostActionEventInfoText, std::size(hostActionEventInfoText)), banner);
    EXPECT_EQ(hostActionEventFunctionCall.arguments[1], 2000u);
    EXPECT_EQ(hostActionEventFunctionCall.arguments[2], 0u);
    EXPECT_EQ(hostActionEventFunctionCall.arguments[3], Address(service_.hostCallArea));
    EXPECT_EQ(slept, 100u);
    ExpectScratchArea(hostActionEventFunctionCall);
}

}  // namespace
}  // namespace brassvane
