// One interactive placed loc of a scenery batch: drawn as part of the batch's merged model, it
// has its own node (a child of the batch's node) so that the rest of the client can query,
// highlight and pick it like any other scenery object. Main thread, but for the precise hit
// test, which the picking jobs run while the main thread waits.
#pragma once

#include <cstdint>
#include <memory>

#include "client/scene/entities/LocEntity.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"

namespace mrv {

class LocType;
class LocBatchEntity;
struct WorldHighlightSettings;
struct LocBatchInstance;

// The highlight state of a batched loc: squared distance, current value, tick of the last
// highlight request and the flash's fade value (-2: no flash).
struct LocHighlightState {
    float distanceSquared = 0.0f;
    float value = 0.0f;
    int32_t tick = 0;
    float fade = -2.0f;

    // Advances the value and the flash by one update of elapsedSeconds (the entity highlight
    // fade: the value rises while the tick is the current or the last one, else falls).
    void Update(const WorldHighlightSettings& settings, int32_t currentTick, float elapsedSeconds);
};

class LocBatchInstanceEntity : public LocEntityBase {
public:
    static constexpr int32_t kKind = 12;
    static constexpr uint8_t kSubtype = 3;

    // The node is taken (owned from now on); the batch attaches it and sets its owner.
    LocBatchInstanceEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, int32_t tileX,
                           int32_t tileZ, std::shared_ptr<LocType> definition, uint8_t shape, uint8_t rotation,
                           const LocBatchTransform& placementTransform, uint8_t noHeightOffsetChange,
                           int16_t heightOffsetA, int16_t heightOffsetB, const AABB& localBounds, int32_t extraValue);
    ~LocBatchInstanceEntity() override;

    // An entity in a block of LocBatchInstancePool (the heap when it is full), with its self
    // reference set.
    static std::shared_ptr<LocBatchInstanceEntity> CreatePooled(SceneNode* node, std::shared_ptr<EntityWorld> scene,
                                                                int32_t level, int32_t tileX, int32_t tileZ,
                                                                std::shared_ptr<LocType> definition, uint8_t shape,
                                                                uint8_t rotation,
                                                                const LocBatchTransform& placementTransform,
                                                                uint8_t noHeightOffsetChange, int16_t heightOffsetA,
                                                                int16_t heightOffsetB, const AABB& localBounds,
                                                                int32_t extraValue);

    // The picking's question whether the precise test is wanted: a definition without an
    // explicit bounding box.
    bool LacksDefinitionBox() const;
    bool NeedsPreciseHitTest() const override { return LacksDefinitionBox(); }
    // The precise pick test: against this loc's part of the batch's merged model; false while
    // the batch, its model or this entity's record is missing. Only reads the batch.
    bool PreciseHitTest(const EntityPickRay& ray) override;
    // The batch owning this entity (the owner of the node's parent) and this entity's record in
    // it; null when either is gone.
    LocBatchEntity* OwningBatch() const;
    const LocBatchInstance* FindInstanceRecord() const;

    // After a scene render: projects the node's world box and, when the loc is shown,
    // interactive and on the view's level, offers itself to the view's pickable list.
    void UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform) override;
    void CollectOnScreen(RenderView& view);
    // A chosen menu entry starts the flash; a hover records the tick.
    void StartHighlightFlash(int32_t tick);
    void SetHighlightTick(int32_t tick);
    void OnMenuEntryInvoked(int32_t tick) override { StartHighlightFlash(tick); }
    void OnHovered(int32_t tick) override { SetHighlightTick(tick); }
    // The picking's highlight target: see the source for the rules.
    void SetHighlightTarget(int32_t tick, bool restart, float squaredDistance);
    void OnPickCandidate(int32_t tick, bool restart, float squaredDistance) override
    {
        SetHighlightTarget(tick, restart, squaredDistance);
    }

    int32_t GetLocId() const override;
    bool CanApplyChange() const override { return false; }
    // A batched loc takes no animation request.
    void SetBuildParameters(int32_t, int32_t, int32_t, int32_t) override {}
    // Both references are the one definition.
    const std::shared_ptr<LocType>& GetSecondDefinitionRef() const override { return definition; }
    const std::shared_ptr<LocType>& GetDefinitionRef() const override { return definition; }
    uint8_t GetShape() const override { return shape; }
    uint8_t GetRotation() const override { return rotation; }
    LocBatchTransform GetPlacementTransform() const override { return placementTransform; }
    // The definition's footprint, swapped for rotations 1 and 3.
    int32_t GetSizeX() const override;
    int32_t GetSizeZ() const override;
    int32_t GetExtraValue() const override { return extraValue; }

    int32_t tileX = 0, tileZ = 0;
    std::shared_ptr<LocType> definition;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    LocBatchTransform placementTransform;
    uint8_t noHeightOffsetChange = 0;
    int16_t heightOffsetA = 0, heightOffsetB = 0;
    uint8_t removed = 0;
    uint8_t tileHidden = 0;
    int16_t extraValue = 0;
    LocHighlightState highlight;
};

// The process-wide pool of 2048 instance-entity blocks, made on first use.
inline constexpr int32_t kLocBatchInstancePoolCapacity = 2048;
SharedObjectPool<LocBatchInstanceEntity>& LocBatchInstancePool();

}  // namespace mrv
