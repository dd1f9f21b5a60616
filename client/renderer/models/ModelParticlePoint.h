// A particle emitter point (a spawn triangle) or effector point (one point in corner A) that
// travels with a model and moves with its geometry edits.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/models/Transformable.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct ParticlePointCorner {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t bone = 0;
    bool operator==(const ParticlePointCorner&) const = default;
};

class ModelParticlePoint : public Transformable {
public:
    static constexpr uint8_t kEffector = 0;
    static constexpr uint8_t kEmitter = 1;

    ModelParticlePoint() = default;
    ModelParticlePoint(const ModelParticlePoint&) = default;
    ModelParticlePoint& operator=(const ModelParticlePoint&) = default;
    ~ModelParticlePoint() override = default;

    // An effector point moves corner A only; quarter turns move all three corners.
    void Transform(const Matrix4x4& matrix) override;
    void Translate(float x, float y, float z) override;
    void Rotate(const Quaternion& rotation, bool rotateNormals) override;
    void RotateQuarterTurns(uint8_t turns, bool rotateNormals) override;

    uint8_t kind = kEffector;
    uint32_t id = 0;  // 16-bit particle definition id
    ParticlePointCorner corners[3];
    int32_t tilePosition = 0;
};

// The process-wide pool of 768 point cells (the point and its counts in one cell).
SharedObjectPool<ModelParticlePoint>& ParticlePointPool();

// A new shared point with the source's kind, id, corners and tile position.
std::shared_ptr<ModelParticlePoint> MakeParticlePointCopy(const ModelParticlePoint& source);

}  // namespace mrv
