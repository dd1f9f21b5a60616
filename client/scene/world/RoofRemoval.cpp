#include "client/scene/world/RoofRemoval.h"

#include <algorithm>
#include <cmath>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

void WorldScene::UpdateHiddenArea(int32_t tick, int32_t level, int32_t tileX, int32_t tileZ)
{
    if (tick != m_hiddenAreaTick) {
        m_hiddenAreaTick = tick;
        m_hiddenAreaSeeds.clear();
    }
    if (m_hiddenAreaSeeds.size() >= kMaxHiddenAreaSeeds) return;
    m_hiddenAreaSeeds.push_back({level, tileX, tileZ});
}

namespace roof {

int32_t TileFlags(const WorldScene& scene, int32_t level, int32_t tileX, int32_t tileZ)
{
    const MapSquare* square = scene.FindSquare(tileX, tileZ);
    if (square == nullptr) return -1;
    return square->GetTileFlags(level, tileX & 63, tileZ & 63);
}

int32_t TileOf(float coordinate)
{
    // Positions far outside any world (or not numbers) land on a far tile no grid holds.
    const float tile = coordinate / 512.0f;
    if (!(tile > -float(kFarTile))) return -kFarTile;
    if (!(tile < float(kFarTile))) return kFarTile;
    return int32_t(tile);
}

namespace {

bool HasFlag(int32_t flags, int32_t bit) { return flags != -1 && (flags & bit) != 0; }

// Mode 2: the hidden area grows from the fixed place, or from the player's tile, the eye's and
// the look-at's tiles and the roof tiles of the walk between the last two.
void MarkRoofTiles(WorldScene& scene, const RoofView& view)
{
    const int32_t w = view.playerLevel;
    if (view.focusLevel != -1) {
        scene.UpdateHiddenArea(view.tick, view.focusLevel, view.focusX, view.focusZ);
        return;
    }
    const bool stopAtFirst = view.close;
    if (!stopAtFirst) {
        scene.UpdateHiddenArea(view.tick, w, TileOf(view.playerPosition.x), TileOf(view.playerPosition.z));
    }
    if (!view.cameraKnown) return;
    const int32_t cx = TileOf(view.eye.x), cz = TileOf(view.eye.z);
    const int32_t tx = TileOf(view.lookAt.x), tz = TileOf(view.lookAt.z);
    if (!stopAtFirst) scene.UpdateHiddenArea(view.tick, w, cx, cz);
    if (tx != cx || tz != cz) scene.UpdateHiddenArea(view.tick, w, tx, tz);
    WalkRoofTiles(cx, cz, tx, tz, [&](int32_t x, int32_t z) {
        if (!HasFlag(TileFlags(scene, w, x, z), kRoofTile)) return false;
        scene.UpdateHiddenArea(view.tick, w, x, z);
        return stopAtFirst;
    });
}

// Mode 3: W while the view is inside or under a building, 3 from outside.
int32_t VisibleLevelFromOutside(const WorldScene& scene, const RoofView& view)
{
    const int32_t w = view.playerLevel;
    if (view.detached) {
        if (!view.cameraKnown) return kAllLevels;
        const int32_t flags = TileFlags(scene, w, TileOf(view.worldPosition.x), TileOf(view.worldPosition.z));
        return HasFlag(flags, kRoofTile) ? w : kAllLevels;
    }
    if (view.focusSet) return w;
    if (scene.cells.empty()) return kTopLevel;
    if (!view.cameraKnown) return kTopLevel;
    if (HasFlag(TileFlags(scene, w, TileOf(view.lookAt.x), TileOf(view.lookAt.z)), kRoofTile)) return w;
    const int32_t flags = TileFlags(scene, w, TileOf(view.eye.x), TileOf(view.eye.z));
    if (flags == -1) return kTopLevel;
    if ((flags & kBridgeTile) != 0) {
        const GroundHeightResult ground =
            GetGroundHeightAt(&scene, 3, int32_t(view.eye.x), int32_t(view.eye.z), 0, 0);
        return float(ground.height) <= view.eye.y ? kTopLevel : w;
    }
    if ((flags & kRoofTile) != 0) {
        const double down = std::clamp(-double(view.direction.y), -1.0, 1.0);
        return std::acos(down) > kSteepView ? w : kTopLevel;
    }
    return kTopLevel;
}

}  // namespace

int32_t ApplyRoofRemoval(WorldScene* scene, const RoofView& view)
{
    if (scene != nullptr) scene->hiddenArea.active = view.removeRoof == 2;
    if (!view.hasLocalPlayer) return kAllLevels;
    if (view.removeRoof == 1) return view.playerLevel;
    if (scene == nullptr) return kAllLevels;
    if (view.removeRoof == 2) {
        MarkRoofTiles(*scene, view);
        return kAllLevels;
    }
    if (view.removeRoof == 3) return VisibleLevelFromOutside(*scene, view);
    return kAllLevels;
}

}  // namespace roof

}  // namespace mrv
