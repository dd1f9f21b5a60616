/*
 * Keeps one loc of a merged batch selectable on its own, from pooled creation to highlighting.
 * When a view collects its pickables, the entity projects its node's world box, stores the screen
 * rectangle and circle, and hands a shared reference to itself to the view's list. The precise hit
 * test climbs from the node to the batch owning its parent and uses the key in the batch's record
 * for this loc. Highlight requests store ticks, distances and fade values, from which
 * LocHighlightState::Update works out the current highlight.
 */
#include "client/scene/world/LocBatchInstanceEntity.h"

#include <cmath>

#include "client/config/records/LocType.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/LocBatchEntity.h"
#include "core/math/Projection.h"

namespace mrv {

SharedObjectPool<LocBatchInstanceEntity>& LocBatchInstancePool()
{
    static SharedObjectPool<LocBatchInstanceEntity> pool("LocBatchInstancePool", kLocBatchInstancePoolCapacity);
    return pool;
}

LocBatchInstanceEntity::LocBatchInstanceEntity(SceneNode* instanceNode, std::shared_ptr<EntityWorld> worldScene,
                                               int32_t onLevel, int32_t x, int32_t z,
                                               std::shared_ptr<LocType> type, uint8_t placedShape,
                                               uint8_t turns, const LocBatchTransform& transform,
                                               uint8_t keepHeightOffsets, int16_t offsetA, int16_t offsetB,
                                               const AABB& localBounds, int32_t extra)
    : LocEntityBase(instanceNode, std::move(worldScene), kKind, onLevel),
      tileX(x),
      tileZ(z),
      definition(std::move(type)),
      shape(placedShape),
      rotation(turns),
      placementTransform(transform),
      noHeightOffsetChange(keepHeightOffsets),
      heightOffsetA(offsetA),
      heightOffsetB(offsetB),
      extraValue(int16_t(extra))
{
    if (node != nullptr) {
        AABB box = localBounds;
        // The field is cleared on a copy, since the caller's box is const.
        box.reserved = 0.0f;
        node->SetLocalBounds(box);
        node->MarkDirty(kNodeFullDirty);
        // Size culling stays on without a definition; only a definition with flag98 set turns it
        // off.
        node->SetSizeCulled(definition == nullptr || !definition->flag98);
    }
}

LocBatchInstanceEntity::~LocBatchInstanceEntity() = default;

std::shared_ptr<LocBatchInstanceEntity> LocBatchInstanceEntity::CreatePooled(
    SceneNode* instanceNode, std::shared_ptr<EntityWorld> worldScene, int32_t onLevel, int32_t x, int32_t z,
    std::shared_ptr<LocType> type, uint8_t placedShape, uint8_t turns, const LocBatchTransform& transform,
    uint8_t keepHeightOffsets, int16_t offsetA, int16_t offsetB, const AABB& localBounds, int32_t extra)
{
    std::shared_ptr<LocBatchInstanceEntity> entity =
        LocBatchInstancePool().Create(instanceNode, std::move(worldScene), onLevel, x, z, std::move(type), placedShape,
                                      turns, transform, keepHeightOffsets, offsetA, offsetB, localBounds, extra);
    // CollectOnScreen locks this reference to get a shared pointer to the entity; while it is
    // empty, the loc is not offered for picking.
    entity->selfRef = entity;
    return entity;
}

bool LocBatchInstanceEntity::LacksDefinitionBox() const { return definition != nullptr && definition->bounds == nullptr; }

LocBatchEntity* LocBatchInstanceEntity::OwningBatch() const
{
    if (node == nullptr || node->GetParent() == nullptr) return nullptr;
    ISceneNodeOwner* owner = node->GetParent()->GetOwner();
    SceneEntity* entity = owner != nullptr ? owner->AsSceneEntity() : nullptr;
    // The kind is checked before the cast, so a parent owned by another sort of entity gives null.
    return entity != nullptr && entity->kind == kEntityLocBatch ? static_cast<LocBatchEntity*>(entity) : nullptr;
}

const LocBatchInstance* LocBatchInstanceEntity::FindInstanceRecord() const
{
    const LocBatchEntity* batch = OwningBatch();
    if (batch == nullptr) return nullptr;
    // A linear search by address. The result points into the batch's own list, so it must not be
    // kept across changes to that list.
    for (const LocBatchInstance& instance : batch->instances) {
        if (instance.entity.get() == this) return &instance;
    }
    return nullptr;
}

bool LocBatchInstanceEntity::PreciseHitTest(const EntityPickRay& ray)
{
    const LocBatchEntity* batch = OwningBatch();
    const LocBatchInstance* instance = FindInstanceRecord();
    if (batch == nullptr || batch->model == nullptr || instance == nullptr) return false;
    ModelPicker own;
    // A ray may bring a picker to reuse; without one, a local picker is set up for this call
    // alone.
    if (ray.picker == nullptr) SetUpModelPicker(own, ray);
    ModelPicker& picker = ray.picker != nullptr ? *ray.picker : own;
    const Model& model = *batch->model;
    // The model also holds the batch's other locs, so the key is needed to tell this one's part
    // from theirs.
    return picker.HitTest(model.finalTransform, model.parts, false, instance->key);
}

void LocBatchInstanceEntity::UpdateScreenBounds(RenderView* view, const Matrix4x4& /*worldTransform*/)
{
    if (view != nullptr) CollectOnScreen(*view);
}

void LocBatchInstanceEntity::CollectOnScreen(RenderView& view)
{
    // Leaving here or at the next check keeps the rectangle and circle of the last projection.
    if (removed != 0 || tileHidden != 0 || node == nullptr) return;
    if (definition == nullptr || definition->interactive != 1) return;
    // Both projections below read the world box, so pending bounds changes must be applied first.
    if ((node->Flags() & NodeBoundsChanged) != 0) node->UpdateBounds();
    BoxProjection projected;
    const bool onScreen = ProjectBoxToScreenRect(projected, view.desc.camera.projection,
                                                 view.desc.camera.viewProjection, view.width, view.height,
                                                 node->GetWorldBounds());
    screenRect = {projected.bottomX, projected.bottomY, projected.topX, projected.topY, projected.radius, onScreen};
    // The box's circle decides whether the loc is on screen at all.
    AABB box = node->GetWorldBounds();
    ScreenCircle circle;
    const bool inView = ProjectBoxToScreenCircle(circle, view.desc.camera.view, view.desc.camera.projection,
                                                 view.desc.camera.viewProjection, view.width, view.height, box);
    screenCircle = {circle.x, circle.y, circle.radius, inView};
    if (!inView) return;
    std::shared_ptr<LocEntityBase> self = selfRef.lock();
    // The level limits picking only: a loc on another level still gets fresh screen bounds above.
    if (self != nullptr && level == view.currentLevel) view.pickables.push_back(std::move(self));
}

void LocHighlightState::Update(const WorldHighlightSettings& settings, int32_t currentTick, float elapsedSeconds)
{
    EntityHighlightState state;
    state.distanceSquared = distanceSquared;
    state.alpha = value;
    state.hoverFrame = tick;
    state.progress = fade;
    UpdateHighlightFade(state, settings, currentTick, elapsedSeconds);
    // Only the value and the fade are copied back; distance and tick are inputs that the request
    // methods set.
    value = state.alpha;
    fade = state.progress;
}

void LocBatchInstanceEntity::StartHighlightFlash(int32_t tick)
{
    // The flash starts from the present highlight: a value of 0.25 gives a fade of -0.75, and 0
    // gives -1, both apart from the idle -2.
    highlight.fade = highlight.value - 1.0f;
    highlight.tick = tick;
}

void LocBatchInstanceEntity::SetHighlightTick(int32_t tick) { highlight.tick = tick; }

void LocBatchInstanceEntity::SetHighlightTarget(int32_t tick, bool restart, float squaredDistance)
{
    const int32_t mode = GetHighlightStyle(LocEntity::kDefaultHighlightStyle).mode;
    const bool distanceMode = scene != nullptr && scene->HighlightDistanceOn();
    // The distance style also needs the scene's distance switch; a request under another style
    // changes nothing.
    if (!(mode == kHighlightKeptHovered || (mode == kHighlightFadesWithDistance && distanceMode))) return;
    if (definition != nullptr && definition->examineOnly) return;
    // Without a restart, only an unbroken run of ticks carries on: with 100 stored, a request at
    // 101 is taken, but one at 103 leaves 100 in place.
    if (restart || tick == highlight.tick + 1) highlight.tick = tick;
    // A negative distance means none was given, and the stored one stays.
    if (squaredDistance >= 0.0f) highlight.distanceSquared = squaredDistance;
}

int32_t LocBatchInstanceEntity::GetLocId() const { return definition->Id(); }

int32_t LocBatchInstanceEntity::GetSizeX() const
{
    // The low bit marks the odd rotations: a definition of 2 by 3 with rotation 1 reports 3 here
    // and 2 from GetSizeZ.
    return (rotation & 1) != 0 ? definition->sizeZ : definition->sizeX;
}

int32_t LocBatchInstanceEntity::GetSizeZ() const
{
    return (rotation & 1) != 0 ? definition->sizeX : definition->sizeZ;
}

}  // namespace mrv
