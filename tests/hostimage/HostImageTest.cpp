// Runs as DarkSoulsIII.exe under Wine: the binding must find the game stand-in inside
// this very program, through the real loader's module lookup and the real image layout.
#include <gtest/gtest.h>

#include <windows.h>

#include "fixtures/ProcessState.h"
#include "game/Binding.h"
#include "game/GamePatterns.h"
#include "game/PeImage.h"
#include "hostimage/HostImage.h"

namespace brassvane {
namespace {

std::uint8_t* Address(const void* symbol) {
    return static_cast<std::uint8_t*>(const_cast<void*>(symbol));
}

TEST(HostImageBinding, EstablishesEverySlotAtItsIntendedSymbol) {
    testing::ProcessStateGuard guard;
    gameDefinition = GameDefinition{};
    EstablishGameDefinition();  // a failure would end this program with status 255

    EXPECT_EQ(gameDefinition.HostModuleBase,
              reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr)));
    const struct {
        std::uint8_t* GameDefinition::*slot;
        const void* symbol;
    } expected[] = {
        {&GameDefinition::GameDataRoot, &hostGameDataRoot},
        {&GameDefinition::CharacterRoot, &hostCharacterRoot},
        {&GameDefinition::ProgressFlagsRoot, &hostProgressFlagsRoot},
        {&GameDefinition::ParamListRoot, &hostParamListRoot},
        {&GameDefinition::ParamRepositoryRoot, &hostParamRepositoryRoot},
        {&GameDefinition::ActionEventInfoText, hostActionEventInfoText},
        {&GameDefinition::AuxiliaryRoot, &hostAuxiliaryRoot},
        {&GameDefinition::MenuOpener13, hostMenuOpener13},
        {&GameDefinition::MenuOpener07, hostMenuOpener07},
        {&GameDefinition::MenuOpener10, hostMenuOpener10},
        {&GameDefinition::MenuOpener14, hostMenuOpener14},
        {&GameDefinition::ShopOpener, hostShopOpener},
        {&GameDefinition::ActionEventFunction, hostActionEventFunction},
    };
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        EXPECT_EQ(gameDefinition.*expected[row].slot, Address(expected[row].symbol))
            << "row " << row + 1;
        EXPECT_EQ(expected[row].slot, kGamePatterns[row].target);
    }
}

TEST(HostImageBinding, DecoysLieWhereACarelessScannerWouldTakeThem) {
    // Near misses below the real code, and the second banner text in a section that comes
    // later in the section table: the test above only means something if they do.
    EXPECT_LT(hostDecoyGameDataRoot, hostCodeGameDataRoot);
    EXPECT_LT(hostDecoyMenuOpener13, hostMenuOpener13);
    EXPECT_LT(hostDecoyShopOpener, hostShopOpener);

    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const std::vector<ImageSection> sections = PeImage(base).Sections();
    const auto sectionOf = [&](const void* symbol) {
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(symbol) - base);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (at >= sections[i].address && at < sections[i].address + sections[i].size)
                return i;
        }
        return sections.size();
    };
    const std::size_t textSection = sectionOf(hostActionEventInfoText);
    const std::size_t decoySection = sectionOf(hostDecoyActionEventInfoText);
    ASSERT_LT(textSection, sections.size());
    ASSERT_LT(decoySection, sections.size());
    EXPECT_LT(textSection, decoySection);

    // The real text lies in writable memory: the quotation is written over it.
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(hostActionEventInfoText, &info, sizeof info), 0u);
    EXPECT_TRUE(info.Protect & (PAGE_READWRITE | PAGE_WRITECOPY));
}

}  // namespace
}  // namespace brassvane
