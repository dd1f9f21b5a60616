/*
 * Edits a particle point's corners in place and hands out pooled copies. Three of the edits share
 * one helper that picks the corners by kind, while quarter turns loop over the whole corner array
 * themselves.
 */
#include "client/renderer/models/ModelParticlePoint.h"

namespace mrv {

namespace {

// Every kind other than kEmitter counts as one corner, so corners[1] and corners[2] of such a
// point keep their values through Transform, Translate and Rotate.
template <typename F>
void ForMovedCorners(ModelParticlePoint& point, F&& body)
{
    const int count = point.kind == ModelParticlePoint::kEmitter ? 3 : 1;
    for (int i = 0; i < count; ++i) body(point.corners[i]);
}

}  // namespace

void ModelParticlePoint::Transform(const Matrix4x4& matrix)
{
    ForMovedCorners(*this, [&](ParticlePointCorner& c) { TransformPosition(matrix, c.x, c.y, c.z); });
}

void ModelParticlePoint::Translate(float x, float y, float z)
{
    ForMovedCorners(*this, [&](ParticlePointCorner& c) {
        c.x += x;
        c.y += y;
        c.z += z;
    });
}

void ModelParticlePoint::Rotate(const Quaternion& rotation, bool)
{
    ForMovedCorners(*this, [&](ParticlePointCorner& c) { RotatePosition(rotation, c.x, c.y, c.z); });
}

void ModelParticlePoint::RotateQuarterTurns(uint8_t turns, bool)
{
    for (ParticlePointCorner& c : corners) QuarterTurn(turns, c.x, c.z);
}

SharedObjectPool<ModelParticlePoint>& ParticlePointPool()
{
    static SharedObjectPool<ModelParticlePoint> pool("particle point", 768);
    return pool;
}

std::shared_ptr<ModelParticlePoint> MakeParticlePointCopy(const ModelParticlePoint& source)
{
    return ParticlePointPool().Create(source);
}

}  // namespace mrv
