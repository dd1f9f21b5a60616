// The picking context of one pick query: the camera's view-projection, the viewport and the
// query (a screen point or a screen segment), and the working arrays Update reuses from one
// model to the next. Update projects a model's mesh parts, posed by their bones, and answers
// whether the query touches one of their triangles. One context per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/models/ModelObjectPool.h"
#include "core/math/Matrix.h"

namespace mrv {

class ModelPart;

class ModelInstanceTransforms {
public:
    // Screen positions of vertices that are not visible.
    static constexpr float kHidden = -999999.0f;
    // The tile position that tests the whole part.
    static constexpr int32_t kAllTiles = -1;

    struct ScreenPoint {
        float x = 0.0f, y = 0.0f;
    };

    // Projects the parts (instance matrix modelTransform) and tests the query against them: with
    // coarse, the projected box of a part is a hit; tilePosition other than -1 tests only the
    // face groups of that tile position. Parts that are not rendered are skipped.
    bool Update(const Matrix4x4& modelTransform, const std::vector<PartHandle<ModelPart>>& parts, bool coarse,
                int32_t tilePosition);

    // Set by the owner.
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    float viewportX = 0.0f, viewportY = 0.0f, viewportWidth = 0.0f, viewportHeight = 0.0f;
    float pointX = 0.0f, pointY = 0.0f;
    float segmentX0 = 0.0f, segmentY0 = 0.0f, segmentX1 = 0.0f, segmentY1 = 0.0f;
    uint8_t pointQuery = 0;

    // Written by Update.
    Matrix4x4 combined = Matrix4x4::Identity();
    Matrix4x4 instance = Matrix4x4::Identity();
    // Grown, never shrunk.
    std::vector<Matrix4x4> boneMatrices;
    std::vector<ScreenPoint> screenPositions;
    // (first, end) pairs into the part's level-0 index list.
    std::vector<uint32_t> ranges;

private:
    bool BoxPasses(float minX, float minY, float maxX, float maxY) const;
    bool TriangleHit(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) const;
};

}  // namespace mrv
