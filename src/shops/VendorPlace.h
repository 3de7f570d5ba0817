// Where the vendor is, and how near a player must stand: every number of its place in one
// file. Each offer is put here by PlaceAtTheVendor (ShopBuilders.cpp); a gesture is judged
// against it in service/NearMiss.cpp; the tests stand the player at distances made from
// these numbers, so a change of reach is this file, README's text and the changelog.
#pragma once

#include <cstdint>

namespace brassvane {

// The corpse by the tower-key gate in Firelink Shrine: the game's area ID of the shrine,
// and the spot in the game's world coordinates.
inline constexpr std::int32_t kVendorAreaId = 400102;
inline constexpr float kVendorSpotX = 303.920593f;
inline constexpr float kVendorSpotZ = 595.123352f;
inline constexpr float kVendorSpotY = -34.8063698f;

// The reach: a gesture made at most this far from the spot, height counted as much as the
// ground, is answered (about an arm's length in the game's units).
inline constexpr float kTriggerRadius = 1.0f;
// A player farther than this from the spot has walked away from an open menu.
inline constexpr float kLeaveRadius = 1.75f;
static_assert(kLeaveRadius > kTriggerRadius,
              "a player served at the edge of the reach must not count as walked away");

}  // namespace brassvane
