// The minimap overlay's rules: which frame and order a player's dot takes, when the
// destination flag is reached, when a target marker blinks off and whether a point lies in the
// minimap's visible rectangle.
#pragma once

#include <cstdint>

namespace mrv {

// What the overlay knows of a player for its dot.
struct MinimapPlayerFacts {
    bool local = false;
    // Shown as an NPC type whose player-dot flag is set.
    bool npcDot = false;
    int32_t relationCode = 0;
    // The local player's group number is not 0 and equals this player's.
    bool sameGroup = false;
    bool byteFlag = false;
    bool relationFlag = false;
    bool nameListed = false;
};

struct MinimapDotStyle {
    int32_t frame = 0;
    int32_t order = 0;
    friend bool operator==(const MinimapDotStyle&, const MinimapDotStyle&) = default;
};

// The local player's order key: drawn as the white square at the centre.
constexpr int32_t kMinimapLocalOrder = 8;

MinimapDotStyle MinimapPlayerDotStyle(const MinimapPlayerFacts& facts);

// Whether a player at (x, z) has reached the flag: within 511 world units on both axes.
bool MinimapFlagReached(int32_t flagX, int32_t flagZ, float x, float z);

// Target markers show for ticks 0..10 of every 20.
inline bool MinimapMarkerShown(uint32_t tick) { return tick % 20 <= 10; }

// Whether (dx, dz) from the player lies in the w x h minimap turned by `angle` at `zoom`
// (edges included).
bool MinimapInView(float dx, float dz, float angle, int32_t width, int32_t height, float zoom);

}  // namespace mrv
