// The picking context of one pick query: the camera's view-projection, the viewport and the
// query (a screen point or a screen segment), and the working arrays HitTest reuses from one
// model to the next. HitTest projects a model's mesh parts, posed by their bones, and answers
// whether the query touches one of their triangles. One context per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/renderer/models/ModelObjectPool.h"
#include "core/container/Array.h"
#include "core/math/Matrix.h"

namespace mrv {

class ModelPart;

// True when segment a-b and segment c-d share a point (collinear segments when they overlap).
bool SegmentsIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy);

// A counted block of 4 x 4 matrices, 16-byte aligned, resized under the Array flags
// (kArrayReallocate, kArrayKeep, kArrayNoZero).
class MatrixArray {
public:
    MatrixArray() = default;
    ~MatrixArray() { Free(); }
    MatrixArray(const MatrixArray&) = delete;
    MatrixArray& operator=(const MatrixArray&) = delete;

    // Count 0 frees the block. The same count zeroes the matrices unless both kArrayKeep and
    // kArrayNoZero are given. Another count needs kArrayReallocate while a block exists (false
    // and unchanged without it); kArrayKeep keeps the first min(old, new) matrices and
    // kArrayNoZero leaves the rest unzeroed.
    bool Resize(size_t count, uint32_t flags);

    size_t Count() const { return m_count; }
    Matrix4x4* Data() { return m_data; }
    const Matrix4x4* Data() const { return m_data; }
    Matrix4x4& operator[](size_t i) { return m_data[i]; }
    const Matrix4x4& operator[](size_t i) const { return m_data[i]; }

private:
    void Free();

    size_t m_count = 0;
    Matrix4x4* m_data = nullptr;
};

class ModelPicker {
public:
    // Screen positions of vertices that are not visible.
    static constexpr float kHidden = -999999.0f;
    // The tile position that tests the whole part.
    static constexpr int32_t kAllTiles = -1;

    struct ScreenPoint {
        float x = 0.0f, y = 0.0f;
    };

    // A segment query: the view-projection, the viewport (x, y, width, height) and the
    // segment's ends in viewport pixels.
    void Init(const Matrix4x4& viewProjectionMatrix, const float viewport[4], float x0, float y0, float x1, float y1);
    // A point query in viewport pixels; the rest as Init set it.
    void SetPoint(float x, float y);

    // Projects the parts (instance matrix modelTransform) and tests the query against them: with
    // coarse, the projected box of a part is a hit; tilePosition other than -1 tests only the
    // face groups of that tile position. Parts that are not rendered are skipped.
    bool HitTest(const Matrix4x4& modelTransform, const std::vector<PartHandle<ModelPart>>& parts, bool coarse,
                 int32_t tilePosition);

    // Set by the owner.
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    float viewportX = 0.0f, viewportY = 0.0f, viewportWidth = 0.0f, viewportHeight = 0.0f;
    float pointX = 0.0f, pointY = 0.0f;
    float segmentX0 = 0.0f, segmentY0 = 0.0f, segmentX1 = 0.0f, segmentY1 = 0.0f;
    uint8_t pointQuery = 0;

    // Written by HitTest.
    Matrix4x4 combined = Matrix4x4::Identity();
    Matrix4x4 instance = Matrix4x4::Identity();
    // Grown, never shrunk.
    MatrixArray boneMatrices;
    Array<ScreenPoint> screenPositions;
    // (first, end) pairs into the part's level-0 index list.
    std::vector<uint32_t> ranges;

private:
    bool BoxPasses(float minX, float minY, float maxX, float maxY) const;
    bool TriangleHit(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c) const;
};

}  // namespace mrv
