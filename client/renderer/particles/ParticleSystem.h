// A particle system: the renderable that groups the emitters of one model whose materials can
// share a draw, with the effector instances of the model's effector points. It registers with
// the particle manager while it lives; the manager simulates it once a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/core/Renderable.h"
#include "client/renderer/particles/ParticleEmitter.h"
#include "client/renderer/particles/ParticleRenderBindings.h"
#include "core/container/InlineList.h"

namespace mrv {

struct RuntimeEffectorDefinition;

struct ParticleEffector {
    std::shared_ptr<ModelParticlePoint> source;
    const RuntimeEffectorDefinition* definition = nullptr;
    ParticleManager* manager = nullptr;
    ParticleSystem* system = nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float force[3] = {0.0f, 0.0f, 0.0f};
};

// Four emitters live inside the system; past them the list doubles (1 when empty).
class EmitterList : public InlineList<ParticleEmitter, 4> {
public:
    // Appends an emitter initialised for the source, growing a full list to twice its count
    // first (the emitters move: sources and id arrays taken over, particles copied).
    ParticleEmitter& GrowAndAppend(const std::shared_ptr<ModelParticlePoint>& source, ParticleManager* manager,
                                   ParticleSystem* system);
};

class ParticleSystem : public Renderable {
public:
    static constexpr size_t kMaxEmitters = 4096;
    static constexpr size_t kMaxEffectors = 4096;
    static constexpr uint32_t kInitialPassFlags = 21;  // passes 0, 2 and 4

    explicit ParticleSystem(ParticleManager* manager);
    ~ParticleSystem() override;

    // Sorts every emitter's particles back to front by the last depths, measures the new ones,
    // rebuilds the material binding when emitters were added and queues one pooled draw in
    // each of the view's particle passes (0, 2 and 4).
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override;

    // Creates the source's emitter when it has none (not beyond 4096, and only once the
    // definitions are compiled and the source's id is within them), then updates it.
    void AddOrUpdateEmitter(const std::shared_ptr<ModelParticlePoint>& source, const float a[3], const float b[3],
                            const float c[3], bool stopEmission, bool excluded);
    // The same for an effector point: its world force is the definition's force times the
    // rotation rows (a row vector times the matrix).
    void AddOrUpdateEffector(const std::shared_ptr<ModelParticlePoint>& source, const float position[3],
                             const float rotation[3][3]);
    // Erases, keeping the order of the rest, every emitter whose source is not in the list.
    void RemoveEmittersExcept(const std::vector<std::shared_ptr<ModelParticlePoint>>& points);
    // Moves the particles and triangles of every emitter that is not excluded.
    void Translate(const float offset[3]);
    void DestroyEmitters();

    // Advances every emitter by dt seconds in sub-steps of at most 20 ms; rebuilds the bounds
    // and the particle count.
    void Simulate(float dt);

    // Whether the source has an emitter here.
    bool HasEmitterFor(const ModelParticlePoint* source) const;

    uint32_t passFlags = kInitialPassFlags;
    float boundsMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float boundsMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float boundsPad = -1.0f;  // the value after the maximum corner
    float softParticleScale = 200.0f;
    ParticleRenderBindings drawState;
    ParticleManager* manager;
    uint8_t materialsChanged = 0;
    EmitterList emitters;
    std::vector<ParticleEffector> effectors;
    int32_t particleCount = 0;
    float depthNearest = 3.4028235e38f;
    float depthFarthest = -3.4028235e38f;
};

// A model's hold on one of its systems: the system and where it came from (high byte 1: the
// heap, 0: the system pool).
struct ParticleSystemHandle {
    ParticleSystem* system = nullptr;
    uint16_t marker = 0;
};

// Releases a handle's system: a heap one is deleted, a pool one destroyed and its slot returned.
void ReleaseParticleSystem(const ParticleSystemHandle& handle);

// A model's handles; releases its systems when destroyed.
class ParticleSystemList {
public:
    ParticleSystemList() = default;
    ParticleSystemList(const ParticleSystemList&) = delete;
    ParticleSystemList& operator=(const ParticleSystemList&) = delete;
    ~ParticleSystemList() { Clear(); }

    void Clear()
    {
        for (const ParticleSystemHandle& h : handles) ReleaseParticleSystem(h);
        handles.Clear();
    }
    size_t Size() const { return handles.Size(); }
    bool Empty() const { return handles.Empty(); }
    ParticleSystem* operator[](size_t i) const { return handles[i].system; }

    InlineList<ParticleSystemHandle, 2> handles;
};

// The index of the system in the list that is to hold the source's emitter: the first with an
// emitter of this source, else the first that is empty or whose every emitter is
// material-compatible with the source, else a new one (from the 64-slot pool, then the heap).
size_t SelectParticleSystem(ParticleManager& manager, ParticleSystemList& list, const ModelParticlePoint& source);

// Slots of the system pool in use (tests).
size_t ParticleSystemPoolInUse();

}  // namespace mrv
