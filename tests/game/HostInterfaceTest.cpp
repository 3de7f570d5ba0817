#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/GameDefinition.h"
#include "game/HostInterface.h"

namespace brassvane {
namespace {

// The game objects the accessors walk through, each a zero-filled block linked to the
// next by a pointer stored at the offset the game uses.
class HostObjects {
  public:
    HostObjects() {
        Link(characterRootVariable_, 0, characterRoot_);
        Link(characterRoot_, 128, player_);
        Link(characterRoot_, 64, chr64_);
        Link(chr64_, 40, body_);
        Link(body_, 1056, animation_);
        Link(player_, 48, menuOwner_);
        Link(menuOwner_, 632, menu_);
        Link(player_, 8080, requestOwner_);
        Link(requestOwner_, 88, request_);
        Link(gameDataRootVariable_, 0, gameData_);
        Link(gameData_, 16, progress_);

        Store(player_, 6844, std::int32_t{400102});
        Store(body_, 128, 303.5f);
        Store(body_, 132, -34.75f);
        Store(body_, 136, 595.25f);
        Store(animation_, 200, std::int32_t{80300});
        Store(menu_, 1061, std::uint8_t{1});
        Store(progress_, 179, std::uint8_t{200});  // unsigned: above 127 must stay positive

        saved_ = gameDefinition;
        gameDefinition.CharacterRoot = characterRootVariable_.data();
        gameDefinition.GameDataRoot = gameDataRootVariable_.data();
    }
    ~HostObjects() { gameDefinition = saved_; }
    HostObjects(const HostObjects&) = delete;
    HostObjects& operator=(const HostObjects&) = delete;

    // Every pointer of a chain, by where it is stored: the variable first.
    struct Link_ {
        std::vector<std::uint8_t>* holder;
        std::size_t offset;
    };
    std::vector<Link_> ChainOf(const std::string& accessor) {
        const Link_ character{&characterRootVariable_, 0};
        if (accessor == "PlayerAreaId")
            return {character, {&characterRoot_, 128}};
        if (accessor == "PlayerPosition")
            return {character, {&characterRoot_, 64}, {&chr64_, 40}};
        if (accessor == "PlayerAnimationId") {
            return {character, {&characterRoot_, 64}, {&chr64_, 40}, {&body_, 1056}};
        }
        if (accessor == "MenuOpenFlag") {
            return {character, {&characterRoot_, 128}, {&player_, 48}, {&menuOwner_, 632}};
        }
        if (accessor == "PlayerRequestValue") {
            return {character, {&characterRoot_, 128}, {&player_, 8080}, {&requestOwner_, 88}};
        }
        return {{&gameDataRootVariable_, 0}, {&gameData_, 16}};  // BestWeaponLevel
    }

    void Break(const Link_& link) {
        std::memset(link.holder->data() + link.offset, 0, sizeof(void*));
    }

    void ClearRequestValue() { std::memset(request_.data() + 32, 0, 4); }

    std::int32_t RequestValue() {
        std::int32_t value;
        std::memcpy(&value, request_.data() + 32, 4);
        return value;
    }

  private:
    static void Link(std::vector<std::uint8_t>& from, std::size_t offset,
                     std::vector<std::uint8_t>& to) {
        std::uint8_t* address = to.data();
        std::memcpy(from.data() + offset, &address, sizeof address);
    }
    template <typename T>
    static void Store(std::vector<std::uint8_t>& object, std::size_t offset, T value) {
        std::memcpy(object.data() + offset, &value, sizeof value);
    }

    std::vector<std::uint8_t> characterRootVariable_ = std::vector<std::uint8_t>(8);
    std::vector<std::uint8_t> gameDataRootVariable_ = std::vector<std::uint8_t>(8);
    std::vector<std::uint8_t> characterRoot_ = std::vector<std::uint8_t>(136);
    std::vector<std::uint8_t> player_ = std::vector<std::uint8_t>(8088);
    std::vector<std::uint8_t> chr64_ = std::vector<std::uint8_t>(48);
    std::vector<std::uint8_t> body_ = std::vector<std::uint8_t>(1064);
    std::vector<std::uint8_t> animation_ = std::vector<std::uint8_t>(204);
    std::vector<std::uint8_t> menuOwner_ = std::vector<std::uint8_t>(640);
    std::vector<std::uint8_t> menu_ = std::vector<std::uint8_t>(1062);
    std::vector<std::uint8_t> requestOwner_ = std::vector<std::uint8_t>(96);
    std::vector<std::uint8_t> request_ = std::vector<std::uint8_t>(36);
    std::vector<std::uint8_t> gameData_ = std::vector<std::uint8_t>(24);
    std::vector<std::uint8_t> progress_ = std::vector<std::uint8_t>(180);
    GameDefinition saved_;
};

TEST(HostInterface, ReadsThroughIntactChains) {
    HostObjects host;
    EXPECT_EQ(PlayerAreaId(), 400102);
    const std::optional<HostPosition> position = PlayerPosition();
    ASSERT_TRUE(position.has_value());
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
        const std::size_t links = HostObjects().ChainOf(fallback.accessor).size();
        for (std::size_t broken = 0; broken < links; ++broken) {
            HostObjects host;
            EXPECT_FALSE(fallback.givesFallback()) << fallback.accessor << " with its chain intact";
            host.ClearRequestValue();
            host.Break(host.ChainOf(fallback.accessor)[broken]);
            EXPECT_TRUE(fallback.givesFallback()) << fallback.accessor << ", link " << broken;
            if (std::string(fallback.accessor) == "PlayerRequestValue") {
                EXPECT_EQ(host.RequestValue(), 0) << "written through a broken chain";
            }
        }
    }
}

TEST(HostInterface, UnresolvedAddressesGiveTheFallbacks) {
    HostObjects host;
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
