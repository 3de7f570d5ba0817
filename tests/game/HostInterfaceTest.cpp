/*
 * Tests the accessors that read the player's state, and write one request value, by following
 * chains of pointers through the game's objects. The accessors take no game argument: they start
 * from the global gameDefinition, so a HostObjects must be alive while they are called. The tests
 * cover intact chains, chains with one link broken at a time, and root addresses that are null,
 * where each accessor must give its fallback.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/SimulatedGame.h"
#include "game/GameDefinition.h"
#include "game/HostInterface.h"

namespace brassvane {
namespace {

using testing::SimulatedGame;

// The game's objects with the player in a known state; the value of the progress byte is
// above 127, so a signed read would show.
class HostObjects : public SimulatedGame {
  public:
    HostObjects() {
        SetArea(400102);
        SetPosition(303.5f, -34.75f, 595.25f);
        SetAnimation(80300);
        SetMenuOpen(true);
        SetBestWeaponLevel(200);
    }

    // Every pointer of an accessor's chain, the variable first.
    static std::vector<std::string> ChainOf(const std::string& accessor) {
        // The names are those Break accepts. An accessor not listed here falls through to the last
        // line, so a new one needs its own branch.
        if (accessor == "PlayerAreaId")
            return {"characterRoot", "player"};
        if (accessor == "PlayerPosition")
            return {"characterRoot", "chr64", "body"};
        if (accessor == "PlayerAnimationId")
            return {"characterRoot", "chr64", "body", "animation"};
        if (accessor == "MenuOpenFlag")
            return {"characterRoot", "player", "menuOwner", "menu"};
        if (accessor == "PlayerRequestValue")
            return {"characterRoot", "player", "requestOwner", "request"};
        return {"gameData", "progress"};  // BestWeaponLevel
    }
};

TEST(HostInterface, ReadsThroughIntactChains) {
    HostObjects host;
    EXPECT_EQ(PlayerAreaId(), 400102);
    const std::optional<HostPosition> position = PlayerPosition();
    ASSERT_TRUE(position.has_value());
    // Exact comparison holds because the three coordinates are multiples of a quarter, which a
    // float represents without rounding.
    EXPECT_EQ(position->first, 303.5f);
    EXPECT_EQ(position->second, -34.75f);
    EXPECT_EQ(position->third, 595.25f);
    EXPECT_EQ(PlayerAnimationId(), 80300);
    EXPECT_TRUE(MenuOpenFlag());
    EXPECT_EQ(BestWeaponLevel(), 200);
    EXPECT_TRUE(PlayerRequestValue(90250));
    EXPECT_EQ(host.RequestValue(), 90250);
}

// Each accessor with its fallback, checked with one link of its chain broken at a time.
struct Fallback {
    const char* accessor;
    std::function<bool()> givesFallback;
};

TEST(HostInterface, EveryBrokenLinkGivesTheFallback) {
    const Fallback fallbacks[] = {
        {"PlayerAreaId", [] { return !PlayerAreaId().has_value(); }},
        {"PlayerPosition", [] { return !PlayerPosition().has_value(); }},
        {"PlayerAnimationId", [] { return !PlayerAnimationId().has_value(); }},
        {"MenuOpenFlag", [] { return !MenuOpenFlag(); }},
        {"BestWeaponLevel", [] { return BestWeaponLevel() == 0; }},
        {"PlayerRequestValue", [] { return !PlayerRequestValue(123); }},
    };
    for (const Fallback& fallback : fallbacks) {
        const std::vector<std::string> chain = HostObjects::ChainOf(fallback.accessor);
        for (std::size_t broken = 0; broken < chain.size(); ++broken) {
            // A fresh game for each link, since Break leaves the last one damaged: 19 in all for
            // the six chains.
            HostObjects host;
            // Checked before the break as well, so an accessor that gives its fallback regardless
            // would fail here.
            EXPECT_FALSE(fallback.givesFallback()) << fallback.accessor << " with its chain intact";
            // The check above has just written 123 through the intact chain; back at 0, a write
            // through the broken one would show.
            host.SetRequestValue(0);
            host.Break(chain[broken]);
            EXPECT_TRUE(fallback.givesFallback()) << fallback.accessor << ", link " << broken;
            if (std::string(fallback.accessor) == "PlayerRequestValue") {
                EXPECT_EQ(host.RequestValue(), 0) << "written through a broken chain";
            }
        }
    }
}

TEST(HostInterface, UnresolvedAddressesGiveTheFallbacks) {
    HostObjects host;
    // Here the address of the variable itself is null, one step before the first link that Break
    // can cut. The chains start at one of these two roots, so clearing both reaches all six
    // accessors.
    gameDefinition.CharacterRoot = nullptr;
    gameDefinition.GameDataRoot = nullptr;
    EXPECT_FALSE(PlayerAreaId().has_value());
    EXPECT_FALSE(PlayerPosition().has_value());
    EXPECT_FALSE(PlayerAnimationId().has_value());
    EXPECT_FALSE(MenuOpenFlag());
    EXPECT_EQ(BestWeaponLevel(), 0);
    EXPECT_FALSE(PlayerRequestValue(1));
}

}  // namespace
}  // namespace brassvane
