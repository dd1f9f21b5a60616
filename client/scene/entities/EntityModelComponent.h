// The member object that turns an entity's animation requests into its displayed model: two
// layers of sequence requests (primary on animator slot 0, base on slot 1), the prepared
// sequence states cached per (sequence, source model), the entity's animator bound to the
// displayed model, the model's transform and the frame sounds of the playing sequences. The
// owner builds the models; two pure operations ask it for the model of a sequence. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/config/TickSyncTable.h"
#include "client/sequenceframes/SequenceFrameLoading.h"
#include "client/renderer/models/ModelEmitters.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/assets/EntityPools.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class AnimSequenceType;
class AssetWorkerPool;
class DefinitionManager;
class EffectBlockSet;
class LabelMaskType;
class Model;
class SceneRenderer;
class SequencePlayer;
struct RenderPassSlot;
struct RenderViewDesc;
struct TransformMask;

// (sound id, loops, volume, the sequence's value, delay, sixth value).
using FrameSoundHandler = std::function<void(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;

// What the owner's model operations fill: the displayed and animated instance and the shared
// built model it came from (whose serial keys the state cache).
struct ModelPair {
    std::shared_ptr<Model> instance;
    std::shared_ptr<Model> source;
};

// One sequence prepared for one source model: record, frame-set request and player.
struct SequenceState {
    SequenceState(AssetWorkerPool* service, DefinitionManager* definitions, int32_t id, int32_t mode,
                  bool random, bool wrap);
    ~SequenceState();
    SequenceState(const SequenceState&) = delete;
    SequenceState& operator=(const SequenceState&) = delete;

    AssetWorkerPool* assetService = nullptr;
    int32_t sequenceId = -1;
    std::shared_ptr<AnimSequenceType> sequence;
    int32_t playerMode = 0;
    int32_t playerStart = 0;
    uint8_t randomStart = 0;
    uint8_t wrapToStart = 0;
    PooledUnique<SequencePlayer> player;
    uint8_t yieldsToBase = 0;
    uint8_t finished = 0;
    int32_t lastSoundFrame = -1;
    int32_t activationElapsed = 0;
    int32_t frameRequestSerial = -1;
    FrameLoadRequest frameRequest;
    FrameSoundHandler soundEventHandler;
    // The record's label mask as the animator's transform mask (null without labels), and the
    // label mask it was made from.
    std::shared_ptr<const TransformMask> overlayMask;
    const LabelMaskType* overlayMaskSource = nullptr;
};

// The shared AnimSequenceType record of an id, or empty (definitions not ready, no record).
std::shared_ptr<AnimSequenceType> FetchSequenceRecord(DefinitionManager* definitions, int32_t id);

// The client's frame counter as the world tick and the world-view frame last handed it in: the
// frame the entities' tick-sync waits are asked with, the counter effects and projectiles pass.
uint32_t EntityFrameCounter();
void SetEntityFrameCounter(uint32_t frame);

// A state in a SequenceStatePool block (or on the heap when the pool is full).
std::shared_ptr<SequenceState> CreatePooledSequenceState(AssetWorkerPool* service, DefinitionManager* definitions,
                                                         int32_t id, int32_t mode, bool random, bool wrap);
SharedObjectPool<SequenceState>& SequenceStatePool();

// One layer slot.
struct SequenceRequest {
    static constexpr int32_t kDefaultPriority = 5;

    SequenceRequest() = default;
    SequenceRequest(const SequenceRequest&) = delete;
    SequenceRequest& operator=(const SequenceRequest&) = delete;

    // Id -1, no references, delay 0, priority 5, ticket removed, flags and counters 0.
    void Reset();
    // Every field but the ticket's key (the tickets trade registrations).
    void SwapWith(SequenceRequest& other);
    bool HasStateOrId() const { return state != nullptr || sequenceId != -1; }

    int32_t sequenceId = -1;
    std::shared_ptr<SequenceState> state;
    std::shared_ptr<Model> model;
    std::shared_ptr<Model> sourceModel;
    int32_t delay = 0;
    int32_t priority = kDefaultPriority;
    TickTicket ticket;
    uint8_t yieldsToBase = 0;
    uint8_t wrapToStart = 0;
    uint8_t useTickSync = 0;
    uint8_t started = 0;
    int32_t startTick = 0;
    int32_t activationTick = 0;
    int32_t syncTick = 0;
    uint8_t playFromTick = 0;
    int32_t fromElapsed = 0;
    int32_t fromLoops = 0;
    int32_t playCount = 0;
};

struct SequenceLayer {
    int32_t index = 0;
    SequenceRequest current;
    SequenceRequest pending;
};

// Up to 16 states by (sequence id << 32 | model serial) in 17 buckets with a least-recently-used
// list, all inside the owner: no allocation.
class SequenceStateCache {
public:
    static constexpr int32_t kCapacity = 16;
    static constexpr int32_t kBuckets = 17;
    // Entries whose last use lies more than this many updates back may go.
    static constexpr uint64_t kMaxIdleUpdates = 999;

    static uint64_t Key(int32_t sequenceId, int32_t serial)
    {
        return uint64_t(uint32_t(sequenceId)) << 32 | uint32_t(serial);
    }

    SequenceStateCache();
    // A hit becomes the most recently used, last used at useCount; null on a miss.
    std::shared_ptr<SequenceState>* Find(uint64_t key, uint64_t useCount);
    // Replaces an entry of the key; evicts least recently used entries while over capacity.
    void Insert(uint64_t key, std::shared_ptr<SequenceState> state, uint64_t useCount);
    void Remove(uint64_t key);
    // From the least recently used end: idle entries only the cache holds go; entries held
    // elsewhere or without a state are passed over; stops at the first recent entry.
    void EvictIdle(uint64_t updateCount);
    void Clear();

    int32_t Size() const { return m_size; }
    int32_t Free() const { return m_free; }
    int32_t Limit() const { return kCapacity; }
    // Keys from the least to the most recently used.
    void KeysByAge(uint64_t* out) const;

private:
    struct Entry {
        uint64_t key = 0;
        std::shared_ptr<SequenceState> state;
        int32_t cost = 0;
        uint64_t lastUse = 0;
        int8_t older = -1;
        int8_t newer = -1;
        int8_t bucketNext = -1;
        uint8_t used = 0;
    };

    int32_t FindIndex(uint64_t key) const;
    void Unlink(int32_t i);
    void LinkNewest(int32_t i);
    void Erase(int32_t i);

    Entry m_entries[kCapacity];
    int8_t m_buckets[kBuckets];
    int8_t m_oldest = -1;
    int8_t m_newest = -1;
    int32_t m_size = 0;
    int32_t m_free = kCapacity;
};

// Fires the sounds of the frames the state's player passed since the last call (see the .cpp).
void TriggerSequenceFrameSounds(SequenceState& state);

class EntityModelComponent {
public:
    // The C library generator, for the sixth sound value; tests pin it.
    static inline int (*s_rand)() = nullptr;

    EntityModelComponent(void* renderContext, AssetWorkerPool* assetService, DefinitionManager* definitions,
                         int32_t playerMode, bool randomStart, const FrameSoundHandler& soundEventHandler);
    virtual ~EntityModelComponent();
    EntityModelComponent(const EntityModelComponent&) = delete;
    EntityModelComponent& operator=(const EntityModelComponent&) = delete;

    virtual void OnSequenceStopped(int32_t /*sequenceId*/) {}
    // True when the owner handled the end (restart or next sequence).
    virtual bool OnSequenceFinished(int32_t /*sequenceId*/) { return false; }
    // The owner's model for a sequence (-1: the sequence-less model); true when the pair is
    // final for now (an empty instance included).
    virtual bool GetPrimaryModel(ModelPair& out, int32_t sequenceId) = 0;
    virtual bool GetBaseModel(ModelPair& out, int32_t sequenceId) = 0;

    // One step; true when a model is displayed.
    bool Update(int32_t syncTick, int32_t animTick, bool holdPrimary, int32_t movesPending);
    bool RequestBaseSequence(bool useTickSync, int32_t sequenceId, int32_t delay, bool wrapToStart);
    void RequestPrimarySequence(int32_t sequenceId, bool yieldsToBase, bool force);
    void SetBaseSyncTicks(int32_t startTick, int32_t syncTick);
    void CancelPendingSequence(int32_t layer);
    void StopBaseLayer();
    void StopPrimaryLayer();
    void Reset();
    // Nothing plays: the animator is cleared and the displayed and primary models' parts and
    // pieces are detached from it (their rest pose).
    void ClearAnimationState();
    // Evaluates the displayed model's pose for the tick from the layer that shows: the base
    // layer's frames when its current request started, else the primary layer's; else the
    // model keeps its rest pose, detached. Answers the layer index used, -1 for the rest pose
    // or without a displayed model.
    int32_t PoseDisplayedModel(int32_t animTick);
    bool StartCurrentSequences(int32_t syncTick, int32_t animTick);
    bool EnsureStarted(SequenceRequest& request, int32_t syncTick, int32_t animTick);
    bool IsReady();
    bool IsBaseSequenceExclusive(int32_t movesPending);
    void SetTransform(const Matrix4x4& matrix, int32_t syncTick);
    // The emitters of the same model with another transform, which is not stored.
    void UpdateEmittersWith(const Matrix4x4& matrix, int32_t syncTick);
    // Bit 0..31 of the emitters' mask; higher bits change nothing.
    void SetEmitterMaskBit(int32_t bit, bool on);
    uint64_t EmitterMask() const { return emitterMask; }
    // Moves the particles and triangles of every system with the owner.
    void MoveEmitters(const Vector3& vector);
    const ModelEmitterList& Emitters() const { return emitters; }
    // The particle manager the systems belong to: the render context's unless set; without one
    // no emitter is made.
    void SetParticleManager(ParticleManager* manager) { particles = manager; }
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                const RunVisibilityList* visibility);
    void SetHighlight(bool on);
    bool HasHighlight() const;
    // The displayed model's ground rectangle from a centre and a size in 512-unit tiles.
    void SetGroundBounds(const Vector3& position, int32_t sizeX, int32_t sizeZ);
    void RequeueCurrentAtPosition(int32_t layer);

    static bool PrepareSequenceState(SequenceState& state, DefinitionManager* definitions, int32_t serial,
                                     const Model* source, int32_t animTick);
    static void AdvanceSequence(SequenceState& state, int32_t animTick, int32_t movesPending);
    // With mask (channel 1 over channel 0) the record's label mask becomes the animator's overlay
    // mask, held while it is set; without, the overlay mask is cleared.
    static void WriteLayerToAnimator(SequenceState& state, int32_t index, AnimatorState& animator, bool withMask);
    static bool HasPlayedThrough(const SequenceState& state);
    // True without a sequence; false when the state's rule (moving or standing) is 0.
    static bool SequenceAllowsMovement(const SequenceState& state, int32_t movesPending);

    SequenceLayer& PrimaryLayer() { return primaryLayer; }
    SequenceLayer& BaseLayer() { return baseLayer; }
    SequenceLayer& Layer(int32_t index) { return index == 0 ? primaryLayer : baseLayer; }
    AnimatorState* GetAnimator() const { return animator.get(); }
    const std::shared_ptr<Model>& DisplayedModel() const { return displayedModel; }
    const std::shared_ptr<Model>& PrimaryModel() const { return primaryModel; }
    const SequenceStateCache& StateCache() const { return stateCache; }
    uint64_t UpdateCount() const { return updateCount; }
    const Matrix4x4& Transform() const { return transform; }

protected:
    void* renderContext = nullptr;
    AssetWorkerPool* assetService = nullptr;
    DefinitionManager* definitions = nullptr;
    SequenceStateCache stateCache;
    uint64_t updateCount = 0;
    // The animation tick of the running Update, for the owner's callbacks.
    int32_t currentAnimTick = 0;
    PooledUnique<AnimatorState> animator;
    uint8_t randomStart = 0;
    int32_t playerMode = 0;
    FrameSoundHandler soundEventHandler;
    SequenceLayer primaryLayer;
    SequenceLayer baseLayer;
    std::shared_ptr<Model> primaryModel;
    ParticleManager* particles = nullptr;
    ModelEmitterList emitters;
    uint64_t emitterMask = 0;
    Matrix4x4 transform;
    std::shared_ptr<Model> displayedModel;

private:
    void UpdateEmittersOf(Model& model, const Matrix4x4& matrix);
    // The pending request becomes current once its model, state and player are ready.
    void ActivatePending(SequenceLayer& layer, const ModelPair& pair, int32_t syncTick, int32_t animTick,
                         int32_t movesPending);
    void SetDisplayedModel(const std::shared_ptr<Model>& model);
    void ClearAnimator();
    void ResetAllRequests();
    // The model whose emitters follow the entity (see SetTransform), or null.
    Model* EmitterModel(int32_t syncTick);
    // Whether a ticket of a higher key in the request's tick bucket holds it back.
    static bool HeldBySync(const SequenceRequest& request);
    static void StartPlayer(SequenceRequest& request, int32_t animTick);
    static void RestartPlayer(SequencePlayer& player, int32_t animTick, uint32_t delay);
};

}  // namespace mrv
