// The water of a world scene's squares as the world frame asks for it: the shown layer of each
// square (the previous one until the newest is complete), its pieces and the nearest level
// surface in view.
#pragma once

#include <cstdint>
#include <vector>

#include "client/scene/world/WorldFrameState.h"

namespace mrv {

class MapSquareLayer;
class WorldScene;

class SceneWaterSource final : public WaterSource {
public:
    explicit SceneWaterSource(const WorldScene* scene) : m_scene(scene) {}

    // The shown layer of a square when it is built, hangs in the scene graph and has pieces.
    const MapSquareLayer* ShownLayer(int32_t squareX, int32_t squareZ) const;

    // Each piece with a mesh: its mesh bounds and the piece's world matrix.
    bool GetPieces(int32_t squareX, int32_t squareZ, std::vector<WaterPiece>& out) override;
    // The nearest level surface's height and squared horizontal distance; pieces outside the
    // frustum count only in capture mode (captureOff false).
    void Query(int32_t squareX, int32_t squareZ, const Frustum& frustum, const Vector3& camera, bool captureOff,
               float& height, float& distance) override;

private:
    const WorldScene* m_scene;  // not owned
};

}  // namespace mrv
