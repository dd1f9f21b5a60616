/*
 * Answers the cameras' ground questions from the world scene, holding just a reference to it, so
 * the scene must outlive this object. Lookups that find nothing are turned into a status, false,
 * -1 or 0.
 */
#include "client/scene/world/SceneCameraGround.h"

#include "client/scene/world/WorldScene.h"

namespace mrv {

GroundHeightStatus SceneCameraGround::GetGroundHeightAt(int32_t& outHeight, int32_t level, int32_t x, int32_t z,
                                                        int32_t mode, bool flag) const {
    const GroundHeightResult ground = mrv::GetGroundHeightAt(&m_scene, level, x, z, mode, flag ? 1 : 0);
    // outHeight is left as it was when no height is ready, so the caller must look at the status
    // first.
    if (ground.status != ArchiveStatus::Ready) return GroundHeightStatus::kNoHeight;
    outHeight = ground.height;
    return GroundHeightStatus::kAvailable;
}

bool SceneCameraGround::GetSquareRange(SquareRange& out) const {
    const std::array<int32_t, 4> bounds = m_scene.Bounds();
    // A maximum below its minimum means an empty grid; out is then untouched.
    if (bounds[2] < bounds[0] || bounds[3] < bounds[1]) return false;
    out = {bounds[0], bounds[1], bounds[2], bounds[3]};
    return true;
}

int32_t SceneCameraGround::GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX,
                                        int32_t tileZ) const {
    // Tiles are local to the square, 0 to 63; a neighbour's tile is not looked up here.
    if (tileX < 0 || tileX > 63 || tileZ < 0 || tileZ > 63) return -1;
    const SquareGround* square = m_scene.SquareAtGrid(squareX, squareZ);
    return square != nullptr ? square->GetTileFlags(level, tileX, tileZ) : -1;
}

int32_t SceneCameraGround::GetDrawDistanceLevel() const { return m_scene.distanceBands.CurrentBand(); }

int32_t SceneCameraGround::GetDrawDistance(int32_t index) const {
    if (index < 0 || index >= int32_t(DistanceBands::kThresholds.size())) return 0;
    return int32_t(DistanceBands::kThresholds[size_t(index)]);
}

}  // namespace mrv
