// The world scene as the cameras see it: ground heights over the loaded squares, the tile
// flags of the square grid and the scene's draw distances.
#pragma once

#include "client/camera/CameraGround.h"

namespace mrv {

class WorldScene;

class SceneCameraGround final : public CameraGround {
public:
    explicit SceneCameraGround(const WorldScene& scene) : m_scene(scene) {}

    GroundHeightStatus GetGroundHeightAt(int32_t& outHeight, int32_t level, int32_t x, int32_t z, int32_t mode,
                                         bool flag) const override;
    bool GetSquareRange(SquareRange& out) const override;
    int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) const override;
    // The scene's current distance band and the bands' thresholds.
    int32_t GetDrawDistanceLevel() const override;
    int32_t GetDrawDistance(int32_t index) const override;

private:
    const WorldScene& m_scene;
};

}  // namespace mrv
