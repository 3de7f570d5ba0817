#include "game/HostInterface.h"

#include "game/GameDefinition.h"
#include "game/HostMemory.h"

namespace brassvane {

namespace {

// Where the game keeps what we read and write. A chain is the variable, then the offsets
// of the pointers followed, then the field; the fields are what we know them to hold, the
// names of the objects on the way are ours.
namespace layout {
// CharacterRoot -> the world's character manager.
constexpr std::ptrdiff_t kPlayer = 128;           // -> the local player
constexpr std::ptrdiff_t kPlayerArea = 6844;      // int32: the area (map block) they stand in
constexpr std::ptrdiff_t kPlayerMenus = 48;       // player -> their menu state holder
constexpr std::ptrdiff_t kMenuState = 632;        // -> the menu state
constexpr std::ptrdiff_t kMenuOpen = 1061;        // byte: nonzero while a menu is open
constexpr std::ptrdiff_t kPlayerRequests = 8080;  // player -> their request holder
constexpr std::ptrdiff_t kRequestState = 88;      // -> the request state
constexpr std::ptrdiff_t kRequestValue = 32;      // int32: what the game is asked to do next
constexpr std::ptrdiff_t kPlayerIns = 64;         // manager -> the player's instance
constexpr std::ptrdiff_t kPlayerBody = 40;        // -> their physical body
constexpr std::ptrdiff_t kPosition = 128;         // three floats from here, the game's order
constexpr std::ptrdiff_t kAnimation = 1056;       // body -> their animation state
constexpr std::ptrdiff_t kAnimationId = 200;      // int32: the animation playing
// GameDataRoot -> the game data manager.
constexpr std::ptrdiff_t kProgress = 16;    // -> the player's game data
constexpr std::ptrdiff_t kBestLevel = 179;  // byte: the best weapon upgrade level reached
}  // namespace layout

}  // namespace

std::optional<std::int32_t> PlayerAreaId() {
    const std::uint8_t* player = FollowHostChain(gameDefinition.CharacterRoot, {layout::kPlayer});
    if (player == nullptr)
        return std::nullopt;
    return ReadHost<std::int32_t>(player + layout::kPlayerArea);
}

std::optional<HostPosition> PlayerPosition() {
    const std::uint8_t* body =
        FollowHostChain(gameDefinition.CharacterRoot, {layout::kPlayerIns, layout::kPlayerBody});
    if (body == nullptr)
        return std::nullopt;
    const std::uint8_t* at = body + layout::kPosition;
    return HostPosition{ReadHost<float>(at), ReadHost<float>(at + 4), ReadHost<float>(at + 8)};
}

std::optional<std::int32_t> PlayerAnimationId() {
    const std::uint8_t* animation =
        FollowHostChain(gameDefinition.CharacterRoot,
                        {layout::kPlayerIns, layout::kPlayerBody, layout::kAnimation});
    if (animation == nullptr)
        return std::nullopt;
    return ReadHost<std::int32_t>(animation + layout::kAnimationId);
}

bool MenuOpenFlag() {
    const std::uint8_t* menu = FollowHostChain(
        gameDefinition.CharacterRoot, {layout::kPlayer, layout::kPlayerMenus, layout::kMenuState});
    return menu != nullptr && ReadHost<std::uint8_t>(menu + layout::kMenuOpen) != 0;
}

std::uint8_t BestWeaponLevel() {
    const std::uint8_t* progress =
        FollowHostChain(gameDefinition.GameDataRoot, {layout::kProgress});
    return progress == nullptr ? 0 : ReadHost<std::uint8_t>(progress + layout::kBestLevel);
}

bool PlayerRequestValue(std::int32_t value) {
    std::uint8_t* request =
        FollowHostChain(gameDefinition.CharacterRoot,
                        {layout::kPlayer, layout::kPlayerRequests, layout::kRequestState});
    if (request == nullptr)
        return false;
    WriteHost<std::int32_t>(request + layout::kRequestValue, value);
    return true;
}

}  // namespace brassvane
