/*
 * Binds an entity to one scene node, which it owns: the accessors read and write through the node,
 * and the destructor unlinks and deletes it. The node may be null, in which case getters return
 * neutral values and setters do nothing. Rebuild requests climb from a node to its parent's
 * entity, while WalkEntityUpdate carries the frame update down the tree. Sound events enter
 * through a handler set at construction and end at the SoundManager. Several methods are plain
 * defaults that do nothing or report no hit.
 */
#include "client/scene/entities/SceneEntity.h"

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {

// The shared instance is built on the first call and lives until the program ends, so the
// reference can be kept.
const SceneEntity::EntityRef& SceneEntity::EntityRef::None() {
    static const EntityRef none;
    return none;
}

// The entity takes ownership of n, so a node must not be given to two entities.
SceneEntity::SceneEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t k, int32_t l)
    : node(n), kind(k), level(l), scene(std::move(s)) {
    // The handler holds a bare this pointer, so it must not be called after the entity is gone;
    // the destructor empties it.
    soundEventHandler = [this](int32_t id, int32_t repeat, int32_t volume, int32_t percentage, int32_t range,
                               int32_t rate) { PlayEventSound(id, repeat, volume, percentage, range, rate); };
}

SceneEntity::SceneEntity() : SceneEntity(nullptr, nullptr, kEntityAnchor, -1) {}

SceneEntity::~SceneEntity() {
    if (node != nullptr) {
        // The parent has to let go of the node before it is deleted, or it would keep a dangling
        // child.
        if (SceneNode* parent = node->GetParent()) {
            parent->RemoveChild(node);
        }
        node->MarkDirty(kNodeParentChanged);
    }
    StopAllSounds();
    // If this was the last reference, the world is destroyed here, before the registry is checked
    // below.
    scene.reset();
    soundEventHandler = nullptr;
    SceneNode* gone = node;
    // The member is null before the delete, so anything that reaches the entity during it finds no
    // node.
    node = nullptr;
    // The registry destroys every node it still holds when it goes first.
    if (gone != nullptr && SceneNodeRegistry::Exists()) {
        delete gone;
    }
}

bool SceneEntity::IntersectsRay(const Vector3&, const Vector3&) { return false; }

void SetUpModelPicker(ModelPicker& picker, const EntityPickRay& ray) {
    // The face test's screen starts at the viewport's corner; the ray's points are the target's.
    const float x = ray.viewport[0], y = ray.viewport[1];
    // With the viewport's corner at (100, 50), a screen point (400, 300) becomes (300, 250).
    picker.Init(ray.viewProjection, ray.viewport, ray.screen[0] - x, ray.screen[1] - y, ray.screen[2] - x,
                ray.screen[3] - y);
    // A single ray picks the point itself: as a segment of no length it would only hit edges.
    if (!ray.segment) picker.SetPoint(ray.screen[0] - x, ray.screen[1] - y);
}

bool SceneEntity::PreciseHitTest(const EntityPickRay& ray) {
    // A picker carried by the ray must already be set up, and serves many entities without
    // repeating that work. Otherwise one is set up for this test alone.
    if (ray.picker != nullptr) return FillModelInstance(ray.picker);
    ModelPicker own;
    SetUpModelPicker(own, ray);
    return FillModelInstance(&own);
}

void SceneEntity::RequestRebuild() {
    // Differing levels mean a rebuild is already due, so the request ends here and does not climb
    // further.
    if (builtDetail != wantedDetail) {
        return;
    }
    const uint8_t next = uint8_t(wantedDetail + 1);
    // Any level other than wantedDetail marks the entity as out of date; the next one up is used,
    // capped at kNothingBuilt.
    builtDetail = next > kNothingBuilt ? kNothingBuilt : next;
    SceneNode* parent = node != nullptr ? node->GetParent() : nullptr;
    ISceneNodeOwner* owner = parent != nullptr ? parent->GetOwner() : nullptr;
    // The climb ends at the first parent whose owner is not an entity.
    if (SceneEntity* entity = owner != nullptr ? owner->AsSceneEntity() : nullptr) {
        entity->RequestRebuild();
    }
}

float SceneEntity::GetLoadWeight() const {
    if (scene == nullptr) {
        return 0.0f;
    }
    const uint64_t flags = scene->loadFlags;
    switch (kind) {
    case kEntityNpc:
        return (flags & EntityWorld::kLoadNpcs) != 0 ? 1.0f : 0.0f;
    case kEntityPlayer:
        return (flags & EntityWorld::kLoadPlayers) != 0 ? 1.0f : 0.0f;
    case kEntityLocManager:
        // The location manager counts ten times as much as a single NPC or player while its flag
        // is set.
        return (flags & EntityWorld::kLoadLocCells) != 0 ? 10.0f : 0.0f;
    default:
        return 0.0f;
    }
}

void SceneEntity::SetPosition(float x, float y, float z) {
    if (node != nullptr) {
        node->SetPosition({x, y, z});
    }
}

// The pointer leads into the node, so it is valid only as long as the node lives.
const Vector3* SceneEntity::GetNodePosition() const { return node != nullptr ? &node->GetPosition() : nullptr; }

void SceneEntity::SetHeight(float y) {
    if (node == nullptr) {
        return;
    }
    Vector3 position = node->GetPosition();
    position.y = y;
    node->SetPosition(position);
}

bool SceneEntity::FillModelInstance(ModelPicker*) { return false; }

Vector3 SceneEntity::GetInterpolatedPosition() const { return node != nullptr ? node->GetPosition() : Vector3{}; }

Vector3 SceneEntity::GetWorldPosition() const { return node != nullptr ? node->GetWorldPosition() : Vector3{}; }

void SceneEntity::Update(uint64_t, int32_t, const Matrix4x4&) { UpdateSounds(); }

void SceneEntity::SetHighlight(bool) {}

void SceneEntity::Render(RenderPassSlot*, SceneRenderer&, const Matrix4x4&, RenderViewDesc&, EffectBlockSet&) {}

void SceneEntity::UpdateScreenBounds(RenderView*, const Matrix4x4&) {}

int32_t SceneEntity::GetHeight() const {
    if (node == nullptr || (node->Flags() & NodeHasBounds) == 0) {
        return 0;
    }
    // This is the top of the local bounds, not their extent, cut to a whole number: a top of 187.9
    // gives 187.
    return int32_t(node->GetLocalBounds().max.y);
}

void SceneEntity::OnMenuEntryInvoked(int32_t) {}
void SceneEntity::OnHovered(int32_t) {}
void SceneEntity::OnPickCandidate(int32_t, bool, float) {}

// The unsigned cast sends negative kinds to bus 12 too. Kind 0 gets bus 11, kind 1 bus 10, and so
// on up to kEntityPlayer.
int32_t SceneEntity::GetSoundBus() const { return uint32_t(kind) <= kEntityPlayer ? 11 - kind : 12; }

int32_t SceneEntity::GetSoundType() const {
    if (kind == kEntityLoc) {
        return 4;
    }
    return kind == kEntityEffect ? 7 : 5;
}

uint8_t SceneEntity::GetLoadState(const AABB&) const { return GetLoadState(); }

int32_t SceneEntity::GetRefKind() const {
    const EntityRef ref = GetEntityRef();
    // Kind 0xFF stands for no reference and is reported as -1.
    return ref.Kind() == 0xFF ? -1 : int32_t(ref.Kind());
}

int32_t SceneEntity::GetRefId() const { return int32_t(GetEntityRef().Index()); }

int32_t SceneEntity::GetRenderLevel() const {
    const Vector3 at = GetWorldPosition();
    return GetRenderLevelAt(int32_t(at.x), int32_t(at.z));
}

Vector3 SceneEntity::GetLocalPosition() const { return node != nullptr ? node->GetPosition() : Vector3{}; }

Quaternion SceneEntity::GetLocalRotation() const { return node != nullptr ? node->GetRotation() : Quaternion{}; }

void SceneEntity::PlayEventSound(int32_t id, int32_t repeat, int32_t volume, int32_t percentage, int32_t range,
                                 int32_t rate) {
    SoundManager* manager = SoundManager::Instance();
    if (manager == nullptr) {
        return;
    }
    manager->PlayFromSource(*this, level, int32_t(GetSoundId()), id, repeat, volume, percentage, GetSoundBus(), range,
                            GetWorldPosition(), GetSoundType(), rate);
}

// Parents update before their children. An entity's Update must leave its own node alive, because
// the walk reads the node again afterwards.
void WalkEntityUpdate(SceneNode* node, uint64_t clock, int32_t tick) {
    if (node == nullptr) {
        return;
    }
    ISceneNodeOwner* owner = node->GetOwner();
    if (SceneEntity* entity = owner != nullptr ? owner->AsSceneEntity() : nullptr) {
        entity->Update(clock, tick, node->GetWorldTransform());
    }
    // Nodes without an entity are still descended into, but only group nodes have their children
    // visited.
    if ((node->Flags() & NodeGroup) == 0) {
        return;
    }
    // The count is read again on each pass, so the loop's bound follows a list that an Update
    // changes.
    for (size_t i = 0; i < node->ChildCount(); ++i) {
        WalkEntityUpdate(node->Child(i), clock, tick);
    }
}

// Height is the last parameter: x 10, z 20, y 5 place the node at (10, 5, 20). The node has no
// parent yet, and the returned entity deletes it when the last reference goes.
std::shared_ptr<SceneEntity> CreateCameraTarget(float x, float z, float y, std::shared_ptr<EntityWorld> scene) {
    auto* node = new SceneNode(0);
    node->SetPosition({x, y, z});
    node->SetRotation(Quaternion());
    node->MarkDirty(kNodeFullDirty);
    auto target = std::make_shared<SceneEntity>(node, std::move(scene), kEntityAnchor, 0);
    // The owner can be set only once the entity exists; without it WalkEntityUpdate would pass the
    // node by.
    node->SetOwner(target.get());
    return target;
}

}  // namespace mrv
