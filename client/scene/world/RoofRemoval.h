// Roof removal: which storeys the world render shows for the roof preference (0 to 3) and which
// roof tiles the scene's hidden area grows from, decided once per drawn frame from the local
// player, the camera and the tile flags of the scene's square grid.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "client/scene/entities/SquareGridView.h"
#include "core/math/Vector.h"

namespace mrv {

class WorldScene;

namespace roof {

inline constexpr int32_t kRoofTile = SquareGridView::kHiddenStart;
inline constexpr int32_t kBridgeTile = SquareGridView::kBridge;
// The visible level that hides no storey.
inline constexpr int32_t kAllLevels = 4;
// The visible level of a view from outside the buildings in mode 3.
inline constexpr int32_t kTopLevel = 3;
// Mode 3 with the eye over a roof tile: the storeys above W go once the view is tilted more than
// this from straight down (radians).
inline constexpr double kSteepView = 0.39269909262657166;

// The flag byte of a world tile on a level: the map square that holds it in the scene's grid
// (square = tile >> 6, local tile = tile & 63). -1, for no flags, outside the grid, for a missing
// square and where the square answers -1.
int32_t TileFlags(const WorldScene& scene, int32_t level, int32_t tileX, int32_t tileZ);

// Tiles beyond any world: positions farther out read as this tile.
inline constexpr int32_t kFarTile = 1 << 20;

// The tile of a world position, x / 512 and z / 512 truncated toward zero.
int32_t TileOf(float coordinate);

// The tiles between C and T in the order mode 2 tests them: the long axis (x when dz < dx, else
// z) steps one tile at a time toward T; at each step the tile on the line and its two neighbours
// across it, and when the accumulator (from 256, plus short x 512 / long each step) reaches 512
// the tile two ahead across toward T, after which the line moves one tile across. visit(x, z)
// answers true to end the walk. Nothing when C equals T.
template <typename Visit>
void WalkRoofTiles(int32_t cx, int32_t cz, int32_t tx, int32_t tz, Visit&& visit)
{
    const int32_t dx = std::abs(tx - cx), dz = std::abs(tz - cz);
    if (dx == 0 && dz == 0) return;
    const bool alongX = dz < dx;
    int32_t along = alongX ? cx : cz, across = alongX ? cz : cx;
    const int32_t alongEnd = alongX ? tx : tz, acrossEnd = alongX ? tz : tx;
    const int32_t longDistance = alongX ? dx : dz, shortDistance = alongX ? dz : dx;
    const int32_t step = shortDistance * 512 / longDistance;
    const int32_t alongStep = alongEnd > along ? 1 : -1;
    auto test = [&](int32_t a, int32_t b) { return alongX ? visit(a, b) : visit(b, a); };
    int32_t accumulator = 256;
    while (along != alongEnd) {
        along += alongStep;
        if (test(along, across) || test(along, across + 1) || test(along, across - 1)) return;
        accumulator += step;
        if (accumulator >= 512) {
            accumulator -= 512;
            if (across != acrossEnd) {
                const int32_t acrossStep = acrossEnd > across ? 1 : -1;
                if (test(along, across + 2 * acrossStep)) return;
                across += acrossStep;
            }
        }
    }
}

// What the roof removal reads of the view for one frame.
struct RoofView {
    // The roof preference, 0 to 3; other values act as 0.
    int32_t removeRoof = 0;
    bool hasLocalPlayer = false;
    // W: the local player's level, and its scene-node position.
    int32_t playerLevel = 0;
    Vector3 playerPosition;
    // The active camera; cameraKnown is false while it answers no eye or look-at point.
    bool cameraKnown = false;
    Vector3 eye;
    Vector3 lookAt;
    // Unit vector from the eye toward the look-at point.
    Vector3 direction;
    // The active camera's world position (mode 3 of a detached view), known with the eye.
    Vector3 worldPosition;
    // The close test of the camera: mode 2 then updates only from the first roof tile it finds.
    bool close = false;
    bool detached = false;
    // The fixed roof-removal place: its flag and tile (level -1 for none).
    bool focusSet = false;
    int32_t focusLevel = -1;
    int32_t focusX = 0;
    int32_t focusZ = 0;
    // Handed to the hidden-area growth.
    int32_t tick = 0;
};

// The visible level of the frame: sets the scene's roof-mode switch (preference 2) and, in mode
// 2, hands the scene the tiles its hidden area grows from. 4 without a local player, and without
// a scene in every mode but 1, which answers W. Mode 2 hands its tiles to the scene's
// UpdateHiddenArea with the view's tick, or to seeds in the order it finds them.
using HiddenAreaSeedSink = std::function<void(int32_t level, int32_t tileX, int32_t tileZ)>;
int32_t ApplyRoofRemoval(WorldScene* scene, const RoofView& view);
int32_t ApplyRoofRemoval(WorldScene* scene, const RoofView& view, const HiddenAreaSeedSink& seeds);

}  // namespace roof

}  // namespace mrv
