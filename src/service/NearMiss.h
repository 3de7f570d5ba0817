// Where the player stands to the vendor; whether the vendor answers a gesture, and when it
// does not, why, told in the log once for each gesture a player makes at the vendor: the one place
// where a gesture is judged, so that the log never says "outside the reach" of a visit the vendor
// then serves, nor keeps silent about one it turns down. Where the vendor is and its reach:
// shops/VendorPlace.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shops/OfferTable.h"
#include "shops/ShopData.h"

namespace brassvane {

// Distance used while the game has no player position: farther than any radius.
inline constexpr float kNoPositionDistance = 99999.0f;

// Euclidean distance from the offer's spot, in 32-bit floats.
float DistanceToSpot(const ShopData& shop);
// Strictly beyond the leave radius; a NaN distance is not.
bool HasLeftSpot(const ShopData& shop);

// How the player stands to an offer, as the game gives it at one moment.
struct Approach {
    std::optional<std::int32_t> area;
    float distance = 0;  // from the offer's spot, height included
    std::optional<std::int32_t> animation;
};

// Read afresh from the game.
Approach ApproachTo(const ShopData& shop);

// The vendor answers: the player is in the offer's area, within its reach (a NaN distance
// is not), playing its gesture.
bool Answers(const ShopData& shop, const Approach& approach);

// What the log has been told of the player's gestures. A gesture is judged once, when the
// player is seen to make it; the same near miss as the last one told is told again only
// after a minute, so that a player who stands and waves adds a line a minute at most.
class NearMisses {
  public:
    // At the loop's test of `shop`, with what that test read, among the offers `served`: a
    // gesture of this offer out of its reach, or at the spot a gesture of an offer not
    // served, is told.
    void AtOffer(const ShopData& shop, const Approach& approach,
                 const std::vector<std::unique_ptr<ShopData>>& served);
    // Before the vendor serves: a gesture at its spot is told what the vendor still waits
    // for ("it waits 12 s more (delayLoad)").
    void BeforeServing(const std::string& waitingFor);
    // While the vendor waits for the last visit's gesture to end: a new gesture at its spot
    // is told that it was made too soon.
    void DuringGuard();

  private:
    // The gesture the player makes, when it is one of the vendor's not judged yet; an
    // animation that is none forgets the last gesture judged.
    std::optional<std::int32_t> Unjudged(const std::optional<std::int32_t>& animation);
    // The same, made at the vendor's spot in its area, with no offer at hand.
    std::optional<std::int32_t> UnjudgedAtTheSpot();
    void Tell(std::int32_t gesture, int kind, const std::string& line);

    std::optional<std::int32_t> judged_;  // the gesture being made, once judged
    std::int32_t lastGesture_ = 0;
    int lastKind_ = -1;
    std::uint64_t lastToldMs_ = 0;
};

// The offer the settings serve for a gesture, or else the first that has it; null for an
// animation that is no offer's.
const OfferRow* OfferForGesture(std::int32_t gesture,
                                std::span<const OfferRow> offers = kOfferTable);

}  // namespace brassvane
