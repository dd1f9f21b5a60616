/*
 * Runs a batch of locs that share one merged model while letting single instances be hidden,
 * restored and looked up by tile. The constructor gives each instance that needs one its own child
 * node and entity. Hiding and showing set bits in three lists sorted by instance key; listA also
 * drives the entity's hide bytes and the tile height offsets in the world. OnRemove takes the
 * remaining offsets back before it lets the model and instances go.
 */
#include "client/scene/world/LocBatchEntity.h"

#include <algorithm>
#include <cmath>

#include "client/assets/EntityPools.h"
#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPart.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/Matrix.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// s_clockMs replaces the frame clock when it is set.
uint64_t NowMs()
{
    return LocBatchEntity::s_clockMs ? LocBatchEntity::s_clockMs() : uint64_t(FrameClock::NowMs());
}

// A flat box with min equal to max counts as valid; an inverted one, or one holding a NaN, does
// not.
bool ValidBounds(const AABB& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

Quaternion QuarterTurns(int32_t turns)
{
    return Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, float(turns) * kQuarterTurn);
}

// The ranges are 0-3, 4-8, 9-21 and 22 up. ShapeClassMatches deals with 23 and 24 before it asks
// here.
int32_t ShapeClassOf(uint8_t shape)
{
    if (shape <= 3) return 0;
    if (shape <= 8) return 1;
    if (shape <= 21) return 2;
    return 3;
}

// The shared empty entity reference the finders answer with.
const std::shared_ptr<LocBatchInstanceEntity>& NoEntity()
{
    static const std::shared_ptr<LocBatchInstanceEntity> none;
    return none;
}

}  // namespace

// Relies on the entries being sorted by key. The pointer holds until the next insert or erase on
// the list.
InstanceHideList::Entry* InstanceHideList::Find(int32_t key)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    return at != entries.end() && at->key == key ? &*at : nullptr;
}

const InstanceHideList::Entry* InstanceHideList::Find(int32_t key) const
{
    return const_cast<InstanceHideList*>(this)->Find(key);
}

// Inserting at the lower bound keeps the order the searches need. A new entry starts with no bits,
// so the caller must set one or call EraseIfEmpty to avoid leaving a blank behind.
InstanceHideList::Entry& InstanceHideList::FindOrInsert(int32_t key)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    if (at != entries.end() && at->key == key) return *at;
    return *entries.insert(at, Entry{key, 0, 0});
}

// Hide and highlight bits share an entry, so it stays until both are zero.
void InstanceHideList::EraseIfEmpty(int32_t key)
{
    auto at = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    if (at != entries.end() && at->key == key && at->hideBits == 0 && at->highlightBits == 0) entries.erase(at);
}

// A null instance list makes an empty batch.
LocBatchEntity::LocBatchEntity(const Arguments& arguments)
    : LocBatchEntity(arguments.node, arguments.scene, arguments.castsShadows, arguments.skipPass2, arguments.model,
                     arguments.instances != nullptr ? *arguments.instances : std::vector<LocBatchInstance>{})
{
}

SharedObjectPool<LocBatchEntity>& LocBatchEntityPool()
{
    // Destroyed at exit; batches still held keep its state until their release.
    static SharedObjectPool<LocBatchEntity> pool(kEntityPools[kLocBatchEntityPool].name,
                                                 kEntityPools[kLocBatchEntityPool].capacity);
    return pool;
}

std::shared_ptr<LocBatchEntity> LocBatchEntity::Construct(const Arguments& arguments)
{
    auto batch = LocBatchEntityPool().Create(arguments);
    // Can be set only after the pool has handed back the owning pointer, so code run by the
    // constructor cannot use it.
    batch->selfRef = batch;
    return batch;
}

LocBatchEntity::LocBatchEntity(SceneNode* batchNode, std::shared_ptr<EntityWorld> worldScene, uint8_t shadows,
                               uint8_t noPass2, std::shared_ptr<Model> mergedModel,
                               const std::vector<LocBatchInstance>& records)
    : LocEntityBase(batchNode, std::move(worldScene), kEntityLocBatch, 0),
      castsShadows(shadows),
      skipPass2(noPass2),
      instances(records),
      model(std::move(mergedModel))
{
    // The batch counts as not loaded until the instances are set up; loadState turns 1 further
    // down.
    builtDetail = kNothingBuilt;
    wantedDetail = kNothingBuilt;
    loadState = 0;
    lastTickTime = 0;
    // Room for one entry per instance in each list, so hiding them all does not reallocate while
    // keys are unique.
    for (InstanceHideList* list : {&listA, &listB, &listC}) list->entries.reserve(instances.size());

    const Vector3 batchPosition = node != nullptr ? node->GetWorldPosition() : Vector3{};
    for (LocBatchInstance& instance : instances) {
        instance.bounds.reserved = -1.0f;
        if (instance.hasEntity == 0) {
            // Without an entity there is no node to place the box, so it is moved by the batch's
            // world position here.
            instance.bounds.Translate(batchPosition);
            continue;
        }
        // The loc in its own frame: relative to its position and turned back by its rotation.
        AABB local = instance.bounds;
        local.Translate(Vector3{-instance.position.x, -instance.position.y, -instance.position.z});
        // The shift to the origin has to come first, because the turn is about the origin. A loc
        // with rotation 1 is turned by -1 quarter here, and its node's rotation and position below
        // put the box back in place.
        local.Transform(Matrix4x4::FromRotation(Matrix3x3::FromQuaternion(QuarterTurns(-int32_t(instance.rotation)))));
        local.reserved = -1.0f;
        instance.bounds = local;

        auto* child = new SceneNode(8);
        if (node != nullptr) node->AddChild(child);
        instance.entity = LocBatchInstanceEntity::CreatePooled(
            child, scene, instance.level, instance.tileX, instance.tileZ, instance.definition, instance.shape,
            instance.rotation, instance.placementTransform, instance.noHeightOffsetChange, instance.heightOffsetA,
            instance.heightOffsetB, instance.bounds, instance.extraValue);
        instance.emittersEnabled = instance.definition != nullptr && instance.definition->flag98 ? 1 : 0;
        child->SetRotation(QuarterTurns(instance.rotation));
        child->SetPosition(instance.position);
        child->MarkDirty(kNodeFullDirty);
        child->SetOwner(instance.entity.get());
    }

    // Bounds that are inverted, as an empty box may be, are not handed to the node.
    if (model != nullptr && node != nullptr && ValidBounds(model->bounds)) {
        node->SetLocalBounds(model->bounds);
        node->MarkDirty(kNodeFullDirty);
    }
    loadState = 1;

    if (model != nullptr) {
        const auto* world = dynamic_cast<const WorldScene*>(scene.get());
        // New batches fade in only once the world has drawn a frame. A scene that is not a
        // WorldScene gives null here and takes the other branch.
        if (world != nullptr && world->renderedOnce) {
            const uint64_t now = NowMs();
            model->fadeStartTime = now;
            model->fadeStartValue = kFadeInStart;
            model->fadeEndTime = now + uint64_t(kFadeInMs);
            model->fadeEndValue = 0.0f;
            model->fade = kFadeInStart;
        } else {
            // Before the first frame the batch shows at once.
            model->fadeStartTime = 0;
            model->fadeStartValue = 0.0f;
            model->fadeEndTime = 0;
            model->fadeEndValue = 0.0f;
            model->fade = 0.0f;
        }
        for (auto& part : model->parts) {
            // Part and billboard slots may be null and are skipped.
            if (part) part->drawState.drawFlags |= kBatchDrawFlag;
        }
        for (auto& billboard : model->pieces) {
            if (billboard) billboard->drawState.drawFlags |= kBatchDrawFlag;
        }
    }
}

// OnRemove may have run already. By then the instances are cleared and the model is null, so a
// second pass takes no offsets off twice.
LocBatchEntity::~LocBatchEntity() { OnRemove(); }

// Returned by reference, so the empty pointer has to outlive the call.
const std::shared_ptr<LocType>& LocBatchEntity::NoDefinition()
{
    static const std::shared_ptr<LocType> none;
    return none;
}

void LocBatchEntity::ApplyHeightOffsets(EntityWorld& world, int32_t sign, int32_t onLevel, int32_t tileX,
                                        int32_t tileZ, int32_t width, int32_t length, int16_t heightOffsetA,
                                        int16_t heightOffsetB)
{
    // Anything not above zero subtracts, and the counts must be the ones that were added for the
    // totals to balance.
    if (sign > 0) {
        world.AddTileCounts(onLevel, tileX, tileZ, width, length, heightOffsetA, heightOffsetB);
    } else {
        world.SubtractTileCounts(onLevel, tileX, tileZ, width, length, heightOffsetA, heightOffsetB);
    }
}

// Shapes 10 and 11 count when value75 is 1, shape 22 when value167 is not zero; other shapes move
// nothing.
bool LocBatchEntity::EntityCarriesHeightOffsets(const LocBatchInstanceEntity& entity)
{
    if (entity.noHeightOffsetChange != 0 || entity.definition == nullptr) return false;
    const LocType& type = *entity.definition;
    if (entity.shape == 10 || entity.shape == 11) return type.value75 == 1;
    if (entity.shape == 22) return type.value167 != 0;
    return false;
}

void LocBatchEntity::MoveEntityHeightOffsets(const LocBatchInstanceEntity& entity, int32_t sign)
{
    if (scene == nullptr || !EntityCarriesHeightOffsets(entity)) return;
    int32_t width = entity.definition->sizeX, length = entity.definition->sizeZ;
    // An odd number of quarter turns swaps the sides: a 2 by 3 loc turned once covers 3 by 2
    // tiles.
    if ((entity.rotation & 1) != 0) std::swap(width, length);
    ApplyHeightOffsets(*scene, sign, entity.GetRenderLevel(), entity.tileX, entity.tileZ, width, length,
                       entity.heightOffsetA, entity.heightOffsetB);
}

void LocBatchEntity::SyncEntityHideBytes(LocBatchInstanceEntity& entity, uint8_t listABits)
{
    // Two different bits feed removed, so it clears only when both are gone.
    entity.removed = (listABits & (kHideRemoved | kHideGroundDecor)) != 0 ? 1 : 0;
    entity.tileHidden = (listABits & kHideTileHidden) != 0 ? 1 : 0;
}

// Each list is updated by itself, since their bits may differ. Lists B and C just record the bits;
// the entity, the offsets and the changed mark follow listA.
void LocBatchEntity::HideInstance(LocBatchInstance& instance, uint8_t bits)
{
    InstanceHideList* lists[3] = {&listA, &listB, &listC};
    for (InstanceHideList* list : lists) {
        InstanceHideList::Entry& entry = list->FindOrInsert(instance.key);
        const uint8_t before = entry.hideBits;
        entry.hideBits = uint8_t(before | bits);
        // Nothing new was hidden. The lookup may still have inserted a blank entry, for instance
        // with bits 0, and that is dropped. The entry reference must not be used after this.
        if (entry.hideBits == before) {
            list->EraseIfEmpty(instance.key);
            continue;
        }
        if (list != &listA) continue;
        if (LocBatchInstanceEntity* entity = instance.entity.get()) {
            SyncEntityHideBytes(*entity, entry.hideBits);
            // The offsets go once, when the first hide bit comes; a second bit takes nothing more.
            if ((before & kAllHideBits) == 0) MoveEntityHeightOffsets(*entity, -1);
        }
        // Reached when listA gained a bit, not on a repeated hide.
        listA.changed = 1;
    }
}

void LocBatchEntity::ClearHideBits(InstanceHideList& list, LocBatchInstance& instance, uint8_t bits)
{
    InstanceHideList::Entry* entry = list.Find(instance.key);
    // All the given bits must be set, or nothing changes: asking for two bits when one is set
    // leaves that one in place.
    if (entry == nullptr || (entry->hideBits & bits) != bits) return;
    entry->hideBits = uint8_t(entry->hideBits & ~bits);
    // Copied out because the erase below may remove the entry and leave the pointer dangling.
    const uint8_t after = entry->hideBits;
    list.EraseIfEmpty(instance.key);
    if (&list != &listA) return;
    if (LocBatchInstanceEntity* entity = instance.entity.get()) {
        SyncEntityHideBytes(*entity, after);
        // Given back once the last hide bit is gone.
        if ((after & kAllHideBits) == 0) MoveEntityHeightOffsets(*entity, 1);
    }
    listA.changed = 1;
}

// A list that lacks the bits is left alone without stopping the others.
void LocBatchEntity::ShowInstance(LocBatchInstance& instance, uint8_t bits)
{
    ClearHideBits(listA, instance, bits);
    ClearHideBits(listB, instance, bits);
    ClearHideBits(listC, instance, bits);
}

bool LocBatchEntity::ShapeClassMatches(uint8_t requested, uint8_t instanceShape)
{
    // Shapes 23 and 24 match just themselves. Others match by class, so 10 finds an 11 but not a
    // 4.
    if (requested == 23 || requested == 24 || instanceShape == 23 || instanceShape == 24) {
        return requested == instanceShape;
    }
    return ShapeClassOf(requested) == ShapeClassOf(instanceShape);
}

// Hides the first match that is not yet removed and stops, so a repeated call can reach another
// loc on the same tile. A locId of -1 accepts any id; instances without an entity are passed over.
bool LocBatchEntity::RemoveInstanceAt(int32_t locId, int32_t onLevel, int32_t x, int32_t z, uint8_t shape)
{
    for (LocBatchInstance& instance : instances) {
        if (instance.entity == nullptr || instance.entity->removed != 0) continue;
        if (instance.level != onLevel || instance.tileX != x || instance.tileZ != z) continue;
        if (locId != -1 && instance.locId != locId) continue;
        if (!ShapeClassMatches(shape, instance.shape)) continue;
        HideInstance(instance, kHideRemoved);
        return true;
    }
    return false;
}

// Stricter than the removal, as the rotation must match too, and it goes through the whole batch.
// With several matches, out ends up holding the last one.
void LocBatchEntity::RestoreInstancesAt(std::shared_ptr<LocBatchInstanceEntity>& out, int32_t locId,
                                        int32_t onLevel, int32_t x, int32_t z, uint8_t shape, uint8_t turns)
{
    out.reset();
    for (LocBatchInstance& instance : instances) {
        if (instance.entity == nullptr || instance.entity->removed == 0) continue;
        if (instance.level != onLevel || instance.tileX != x || instance.tileZ != z || instance.rotation != turns) {
            continue;
        }
        if (locId != -1 && instance.locId != locId) continue;
        if (!ShapeClassMatches(shape, instance.shape)) continue;
        ShowInstance(instance, kHideRemoved);
        out = instance.entity;
    }
}

// Hidden instances are found as well, so a caller that wants a visible loc must check the entity's
// removed byte. The reference points into the batch and lasts no longer than the instance.
const std::shared_ptr<LocBatchInstanceEntity>& LocBatchEntity::FindInstanceEntity(int32_t onLevel, int32_t x,
                                                                                  int32_t z, uint8_t shape) const
{
    for (const LocBatchInstance& instance : instances) {
        if (instance.entity != nullptr && instance.level == onLevel && instance.tileX == x && instance.tileZ == z &&
            ShapeClassMatches(shape, instance.shape)) {
            return instance.entity;
        }
    }
    return NoEntity();
}

const std::shared_ptr<LocBatchInstanceEntity>& LocBatchEntity::FindInstanceEntityById(int32_t onLevel, int32_t x,
                                                                                      int32_t z, int32_t locId) const
{
    for (const LocBatchInstance& instance : instances) {
        if (instance.entity != nullptr && instance.level == onLevel && instance.tileX == x && instance.tileZ == z &&
            instance.locId == locId) {
            return instance.entity;
        }
    }
    return NoEntity();
}

// Tests the node's world position, not the loc's box, with the edges included. The level comes
// from min alone.
void LocBatchEntity::RestoreInstancesInArea(const AreaCorner& min, const AreaCorner& max)
{
    for (LocBatchInstance& instance : instances) {
        if (instance.entity == nullptr || instance.level != min.level) continue;
        SceneNode* entityNode = instance.entity->node;
        if (entityNode == nullptr) continue;
        const Vector3& at = entityNode->GetWorldPosition();
        if (at.x < min.x || at.x > max.x || at.z < min.z || at.z > max.z) continue;
        ShowInstance(instance, kHideRemoved);
    }
}

// Calling this again changes nothing, because HideInstance ignores bits that are already set.
void LocBatchEntity::ApplyInitialHides()
{
    for (LocBatchInstance& instance : instances) {
        if (instance.initiallyHidden != 0) HideInstance(instance, kHideRemoved);
    }
}

void LocBatchEntity::OnRemove()
{
    // Must run before the instances are cleared, while their tiles, sizes and keys are still
    // known.
    if (scene != nullptr) {
        for (const LocBatchInstance& instance : instances) {
            if (instance.heightOffsetA == 0 && instance.heightOffsetB == 0) continue;
            // HideInstance takes an entity's offsets off with its first hide bit; subtracting here
            // again would count them twice.
            if ((listA.HideBits(instance.key) & kAllHideBits) != 0) continue;
            ApplyHeightOffsets(*scene, -1, instance.renderLevel, instance.tileX, instance.tileZ, instance.sizeX,
                               instance.sizeZ, instance.heightOffsetA, instance.heightOffsetB);
        }
    }
    if (model != nullptr) {
        for (InstanceHideList::Entry& entry : listA.entries) {
            entry.highlightBits = uint8_t(entry.highlightBits & ~(kHighlighted | kHighlightFlash));
        }
        // Entries that still carry hide bits stay; those that held nothing but the highlight go.
        std::erase_if(listA.entries, [](const InstanceHideList::Entry& e) { return e.hideBits == 0 && e.highlightBits == 0; });
        // A fourth component above zero marks a highlight in use. It is cleared before the batch
        // lets go of the model, which others may still hold.
        if (model->highlightColour[3] > 0.0f) {
            const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            model->SetHighlight(none, 0.0f);
        }
    }
    model.reset();
    for (LocBatchInstance& instance : instances) {
        instance.entity.reset();
        instance.definition.reset();
    }
    instances.clear();
    emitterRenderables.Clear();
    StopAllSounds();
}

void LocBatchEntity::FillView(const LocBatchInstance& instance, LocInstanceView& out)
{
    out.typeId = instance.locId;
    out.transform.shape = instance.shape;
    out.transform.rotation = instance.rotation;
    const LocBatchTransform& t = instance.placementTransform;
    for (int i = 0; i < 4; ++i) out.transform.transform.rotation[i] = t.rotation[i];
    for (int i = 0; i < 3; ++i) {
        out.transform.transform.offset[i] = t.translation[i];
        out.transform.transform.scale[i] = t.scale[i];
    }
    out.decorOffset = -1;
    out.entity = instance.entity;
}

// The entity is found first, then the list is searched for the record that owns it, since the view
// needs fields the entity lookup does not return. A removed loc still answers here.
bool LocBatchEntity::FindInstance(int32_t onLevel, int32_t x, int32_t z, uint8_t shape, LocInstanceView& out)
{
    const std::shared_ptr<LocBatchInstanceEntity>& found = FindInstanceEntity(onLevel, x, z, shape);
    if (found == nullptr) return false;
    for (const LocBatchInstance& instance : instances) {
        if (instance.entity == found) FillView(instance, out);
    }
    return true;
}

bool LocBatchEntity::FindInstanceById(int32_t typeId, int32_t onLevel, int32_t x, int32_t z, LocInstanceView& out)
{
    // The cell asks for a present loc: a removed one does not answer.
    for (const LocBatchInstance& instance : instances) {
        if (instance.entity != nullptr && instance.entity->removed == 0 && instance.level == onLevel &&
            instance.tileX == x && instance.tileZ == z && instance.locId == typeId) {
            FillView(instance, out);
            return true;
        }
    }
    return false;
}

bool LocBatchEntity::HideInstance(int32_t typeId, int32_t onLevel, int32_t x, int32_t z, uint8_t shape)
{
    // False means that no unhidden match was left, so nothing changed.
    return RemoveInstanceAt(typeId, onLevel, x, z, shape);
}

bool LocBatchEntity::RestoreInstance(int32_t typeId, int32_t onLevel, int32_t x, int32_t z, uint8_t shape,
                                     uint8_t turns)
{
    std::shared_ptr<LocBatchInstanceEntity> restored;
    RestoreInstancesAt(restored, typeId, onLevel, x, z, shape, turns);
    return restored != nullptr;
}

void LocBatchEntity::RestoreInstancesIn(int32_t onLevel, float minX, float minZ, float maxX, float maxZ)
{
    // The heights are placeholders, as the area test reads x and z alone.
    RestoreInstancesInArea(AreaCorner{onLevel, minX, 0.0f, minZ}, AreaCorner{onLevel, maxX, 0.0f, maxZ});
}

// A batch without a model has nothing to wait for, which also holds after OnRemove.
bool LocBatchEntity::MaterialsReady() const { return model == nullptr || model->AreMaterialSetsReady(); }

}  // namespace mrv
