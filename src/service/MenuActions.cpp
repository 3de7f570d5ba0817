/*
 * Turns a shop's menu type into a single action: a game function called through the thunks, a
 * platform command, or the quotation, which is also the fallback. The quotation borrows the game's
 * own text buffer, so saving, overwriting, calling, waiting and restoring must keep that order.
 */
#include "service/MenuActions.h"

#include <cstdint>

#include "game/GameDefinition.h"
#include "game/HostMemory.h"
#include "platform/Platform.h"
#include "service/CallThunks.h"

namespace brassvane {

namespace {

constexpr std::uint32_t kQuotationShownMs = 100;

// Row -1 becomes 4294967295 (0xFFFFFFFF), with the upper 32 bits zero; a direct cast would set
// them all.
std::uint64_t RowId(std::int32_t row) {
    return static_cast<std::uint32_t>(row);  // widened without sign extension
}

std::uint64_t AddressOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

}  // namespace

void RunMenuAction(OfferService& service, const ShopData& shop) {
    switch (shop.menuType) {
        case LineupShop:
            CallHostFunction(gameDefinition.ShopOpener, RowId(shop.lineupBegin),
                             RowId(shop.lineupEnd), AddressOf(service.hostCallArea));
            break;
        case InfusionMenu:
            CallInfusionOpener(gameDefinition.MenuOpener07, gameDefinition.ProgressFlagsRoot);
            break;
        case RespecMenu:
            CallHostFunction(gameDefinition.MenuOpener13);
            break;
        case AppearanceMenu:
            CallHostFunction(gameDefinition.MenuOpener10);
            break;
        case MatchMenu:
            CallHostFunction(gameDefinition.MenuOpener14);
            break;
        case VideoCommand:
            CurrentPlatform().runCommand(kVideoCommand);
            break;
        // A menu type without a case above ends here too, so an unknown value shows the banner.
        default:
            ShowQuotation(service);
            break;
    }
}

void ShowQuotation(OfferService& service) {
    // The game's banner text is shorter than the quotation; the units behind it are saved
    // and put back with it.
    std::uint8_t* text = gameDefinition.ActionEventInfoText;
    char16_t saved[kQuotationUnits];
    // Each unit is read before it is overwritten, 53 units or 106 bytes in all.
    for (std::size_t k = 0; k < kQuotationUnits; ++k) {
        saved[k] = ReadHost<char16_t>(text + 2 * k);
        WriteHost<char16_t>(text + 2 * k, QuotationText[k]);
    }
    CallActionEvent(gameDefinition.ActionEventFunction, 0, AddressOf(service.hostCallArea));
    // The calling thread blocks here, keeping the quotation in the buffer for 100 ms after the
    // call returns.
    SleepMilliseconds(kQuotationShownMs);
    for (std::size_t k = 0; k < kQuotationUnits; ++k)
        WriteHost<char16_t>(text + 2 * k, saved[k]);
}

}  // namespace brassvane
