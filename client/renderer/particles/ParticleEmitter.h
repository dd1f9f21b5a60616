// One emitter point's particles: the spawn triangle a model point keeps moving, the particles
// it spawned, and the ids of the effectors that act on them. A particle system owns its
// emitters and simulates them once a frame (ParticleSystem::Simulate).
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/models/ModelParticlePoint.h"
#include "core/container/Array.h"
#include "core/container/InlineList.h"

namespace mrv {

class ParticleManager;
class ParticleSystem;
struct RuntimeEmitterDefinition;

struct Particle {
    float position[3];
    float depthKey;  // 0 at spawn; the draw's back-to-front key
    float direction[3];
    float speed;
    float size;
    float age;
    float lifetime;
    float spin;        // radians per second
    float channels[4];  // R, G, B, A, 0 to 255
    float rotation;     // radians
    uint32_t packedColour;  // R << 24 | G << 16 | B << 8 | A
    uint8_t colourFadeActive;
    uint8_t alphaFadeActive;
    uint8_t directionChanged;
};

// The world's level heights for the particle level bands. Called from the simulation's jobs.
class LevelProvider {
public:
    virtual ~LevelProvider() = default;
    // Fills the five heights for a world point; false while they are not available yet.
    virtual bool QueryLevels(int32_t heights[5], const float point[3]) = 0;
    // Whether an emitter moved from one point to the other needs new heights.
    virtual bool NeedsRequery(const float from[3], const float to[3]) = 0;
};

// One uniform value in [0, 1] from the shared generator (one locked draw).
float ParticleUniform();
// A raw 32-bit draw from the shared generator, under its lock.
uint32_t ParticleDraw();
// min when min = max (no draw); else low bits of draws until one is within max - min.
int32_t UniformIntInRange(int32_t min, int32_t max);

using ParticleList = InlineList<Particle, 128>;

class ParticleEmitter {
public:
    static constexpr int32_t kStaleSteps = 50;
    static constexpr size_t kMaxSpawnedBeyond = 2048;  // spawning stops above this count

    ParticleEmitter() = default;
    ParticleEmitter(ParticleEmitter&& other) noexcept { MoveAssign(*this, other); }
    ParticleEmitter& operator=(ParticleEmitter&& other) noexcept
    {
        if (this != &other) MoveAssign(*this, other);
        return *this;
    }
    ParticleEmitter(const ParticleEmitter&) = delete;
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;

    // Clears the record; with a source, takes its compiled definition (the caller checked the
    // id), the accumulator's random phase and the definition's effector ids.
    void Init(const std::shared_ptr<ModelParticlePoint>& source, ParticleManager* manager, ParticleSystem* system);
    // Stores the corners that changed (marking the emitter dirty) and refreshes the stamp.
    void SetTriangle(const float a[3], const float b[3], const float c[3]);
    // to takes from's source, fields, arrays and a copy of its particles.
    static void MoveAssign(ParticleEmitter& to, ParticleEmitter& from);
    // Replaces the particles with a copy of the range.
    void AssignParticles(const Particle* first, const Particle* last);

    // One sub-step of t seconds; writes the emitter's box.
    void SubStep(float t);

    std::shared_ptr<ModelParticlePoint> source;
    const RuntimeEmitterDefinition* definition = nullptr;
    ParticleManager* manager = nullptr;
    ParticleSystem* system = nullptr;
    LevelProvider* levelProvider = nullptr;
    int32_t levelHeights[5] = {0, 0, 0, 0, 0};
    uint8_t heightsQueryPending = 0;
    int32_t level = -1;
    float corners[3][3] = {};
    float centroid[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    uint8_t hasTriangle = 0;
    uint8_t dirty = 1;
    int32_t stepCount = 0;
    int32_t stamp = 0;
    uint8_t emissionStopped = 0;
    uint8_t degenerate = 0;
    ParticleList particles;
    uint8_t excluded = 0;
    Array<uint32_t> forceIds;
    Array<int32_t> effectorRefs;  // id + 1 attracts, ~id repels
    float accumulator = 0.0f;
    float yawBase = 0.0f, yawRange = 0.0f, pitchBase = 0.0f, pitchRange = 0.0f;
    uint16_t slotCode = 0;
    // The box of the last sub-step: min x, y, z then max x, y, z.
    float box[6] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

private:
    void Spawn();
};

}  // namespace mrv
