// What a matched offer makes the game show: its shop, one of its menus, a video page, or
// a quotation in its action-event banner.
#pragma once

#include <cstddef>

#include "service/OfferService.h"
#include "shops/ShopData.h"

namespace brassvane {

// Shown when the player walks away from an open menu: exactly 53 units, the terminator
// included, since the banner is overwritten and put back unit by unit over that length.
inline constexpr char16_t QuotationText[] =
    u"\"A vane of brass turns, yet never strays.\"\n-Tamsorel";
inline constexpr std::size_t kQuotationUnits = sizeof QuotationText / sizeof QuotationText[0];
static_assert(kQuotationUnits == 53);

// A fixed address: nothing from outside reaches the command processor.
inline constexpr const char* kVideoCommand = "START https://www.youtube.com/watch?v=dQw4w9WgXcQ";

void RunMenuAction(OfferService& service, const ShopData& shop);
void ShowQuotation(OfferService& service);

}  // namespace brassvane
