#include "game/HostInterface.h"

#include "game/GameDefinition.h"
#include "game/HostMemory.h"

namespace brassvane {

// Chains: the variable, then the offsets of the pointers followed, then the field.

std::optional<std::int32_t> PlayerAreaId() {
    const std::uint8_t* player = FollowHostChain(gameDefinition.CharacterRoot, {128});
    if (player == nullptr)
        return std::nullopt;
    return ReadHost<std::int32_t>(player + 6844);
}

std::optional<HostPosition> PlayerPosition() {
    const std::uint8_t* body = FollowHostChain(gameDefinition.CharacterRoot, {64, 40});
    if (body == nullptr)
        return std::nullopt;
    return HostPosition{ReadHost<float>(body + 128), ReadHost<float>(body + 132),
                        ReadHost<float>(body + 136)};
}

std::optional<std::int32_t> PlayerAnimationId() {
    const std::uint8_t* animation = FollowHostChain(gameDefinition.CharacterRoot, {64, 40, 1056});
    if (animation == nullptr)
        return std::nullopt;
    return ReadHost<std::int32_t>(animation + 200);
}

bool MenuOpenFlag() {
    const std::uint8_t* menu = FollowHostChain(gameDefinition.CharacterRoot, {128, 48, 632});
    return menu != nullptr && ReadHost<std::uint8_t>(menu + 1061) != 0;
}

std::uint8_t BestWeaponLevel() {
    const std::uint8_t* progress = FollowHostChain(gameDefinition.GameDataRoot, {16});
    return progress == nullptr ? 0 : ReadHost<std::uint8_t>(progress + 179);
}

bool PlayerRequestValue(std::int32_t value) {
    std::uint8_t* request = FollowHostChain(gameDefinition.CharacterRoot, {128, 8080, 88});
    if (request == nullptr)
        return false;
    WriteHost<std::int32_t>(request + 32, value);
    return true;
}

}  // namespace brassvane
