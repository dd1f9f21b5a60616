// The geometric edits that mesh parts, billboard pieces and particle points share, and the
// point maths they are made of.
#pragma once

#include <cstdint>

#include "core/math/Matrix.h"

namespace mrv {

class Transformable {
public:
    // Row vectors: m[12], m[13], m[14] are the translation.
    virtual void Transform(const Matrix4x4& matrix) = 0;
    virtual void Translate(float x, float y, float z) = 0;
    // A unit quaternion; rotateNormals turns the vertex normals and tangents too where there are any.
    virtual void Rotate(const Quaternion& rotation, bool rotateNormals) = 0;
    // Quarter turns about the vertical axis: 1, 2 and 3 turn, any other count moves nothing.
    virtual void RotateQuarterTurns(uint8_t turns, bool rotateNormals) = 0;
    virtual ~Transformable() = default;

protected:
    Transformable() = default;
    Transformable(const Transformable&) = default;
    Transformable& operator=(const Transformable&) = default;
};

inline void TransformPosition(const Matrix4x4& matrix, float& x, float& y, float& z)
{
    const float* m = matrix.m;
    const float tx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float ty = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float tz = m[2] * x + m[6] * y + m[10] * z + m[14];
    x = tx;
    y = ty;
    z = tz;
}

// v + 2 (w t + q x t) with t = q x v.
inline void RotatePosition(const Quaternion& q, float& x, float& y, float& z)
{
    const float tx = q.y * z - q.z * y;
    const float ty = q.z * x - q.x * z;
    const float tz = q.x * y - q.y * x;
    const float ux = q.y * tz - q.z * ty;
    const float uy = q.z * tx - q.x * tz;
    const float uz = q.x * ty - q.y * tx;
    x += 2.0f * (q.w * tx + ux);
    y += 2.0f * (q.w * ty + uy);
    z += 2.0f * (q.w * tz + uz);
}

// Float negation flips the sign bit, so a turned 0 becomes -0.
template <typename T>
inline void QuarterTurn(uint8_t turns, T& x, T& z)
{
    const T ox = x;
    const T oz = z;
    switch (turns) {
    case 1:
        x = oz;
        z = T(-ox);
        break;
    case 2:
        x = T(-ox);
        z = T(-oz);
        break;
    case 3:
        x = T(-oz);
        z = ox;
        break;
    default:
        break;
    }
}

}  // namespace mrv
