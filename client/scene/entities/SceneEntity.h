// The base of everything placed in the 3-D world: one scene node, a kind, a level, the built
// and wanted detail, the world it lives in, and five sound voices at its position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/audio/SoundEmitter.h"
#include "client/camera/CameraTarget.h"
#include "client/renderer/core/SceneNodeOwner.h"
#include "core/config/ProductTables.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class EffectBlockSet;
class EntityWorld;
class ModelPicker;
class RenderView;
class SceneNode;
class SceneRenderer;
struct RenderPassSlot;
struct RenderViewDesc;
class VarDomainDescriptor;

// Kind codes of the entities.
enum EntityKind : int32_t {
    kEntityAnchor = -1,
    kEntityLoc = 0,
    kEntityNpc = 1,
    kEntityPlayer = 2,
    kEntityItemStack = 3,
    kEntityEffect = 4,
    kEntityProjectile = 5,
    kEntitySquareGeometry = 6,
    kEntityWaterSurface = 7,
    kEntityLocBatch = 8,
    kEntityLocManager = 9,
    kEntityMapSquare = 10,
    kEntityPointLight = 11,
    kEntityMarker = 13,
    kEntityTilePath = 14,
    kEntitySquareWater = 15,
    kEntityTilePathMarker = 17,
    kEntityTargetArrow = 18,
};

// The screen rectangle of the node's bounds: bottom-face centre (x0, y0), top-face centre
// (x1, y1) and the half-width b at the deeper point.
struct EntityScreenRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, b = 0;
    bool valid = false;
};

struct EntityScreenCircle {
    int32_t x = 0, y = 0, radius = 0;
    bool valid = false;
};

// The pick ray of a precise pick test: where the ray through the first screen point enters and
// leaves the view and, for a segment, the same for the second point; the screen points (y from
// the bottom) and the viewport (x, y, width, height) they lie in; the view-projection the ray
// was built from, and the calling job's own model pick context, set up from this ray (null: the
// test makes its own).
struct EntityPickRay {
    Vector3 nearA, farA, nearB, farB;
    float screen[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool segment = false;
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    ModelPicker* picker = nullptr;
};

// Sets picker's query from the ray: its segment, or its first point for a single ray, in pixels
// from the viewport's corner.
void SetUpModelPicker(ModelPicker& picker, const EntityPickRay& ray);

// A ground query's answer: an ArchiveStatus (null: no world) and the height.
struct GroundHeight {
    const ArchiveStatus* status = nullptr;
    float height = -1.0f;
};

class SceneEntity : public ISceneNodeOwner, public SoundEmitter, public ICameraTarget {
public:
    // A 32-bit reference to a character: index in bits 0-15, kind in bits 16-23 (1 NPC, 2
    // player, 0xFF none); bits 24-31 are not part of the identity.
    struct EntityRef {
        static constexpr uint32_t kNone = 0x00FF0000u;
        uint32_t value = kNone;

        void Set(uint32_t kind, uint32_t index) { value = (value & 0xFF000000u) | (kind & 0xFF) << 16 | (index & 0xFFFF); }
        uint32_t Kind() const { return value >> 16 & 0xFF; }
        uint32_t Index() const { return value & 0xFFFF; }
        bool operator==(const EntityRef& other) const { return ((value ^ other.value) & 0x00FFFFFFu) == 0; }
        static const EntityRef& None();
    };

    // Six values of an animation frame's sound: id, repeat, volume, percentage, range, rate.
    using SoundEventHandler = std::function<void(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;

    static constexpr uint8_t kNothingBuilt = 6;

    // Takes node (owned from now on; neither attached nor given its owner here) and one
    // reference on scene.
    SceneEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t kind, int32_t level);
    // A node-less kind -1 entity outside any world, for the stand-ins that know no scene.
    SceneEntity();
    ~SceneEntity() override;
    SceneEntity(const SceneEntity&) = delete;
    SceneEntity& operator=(const SceneEntity&) = delete;

    virtual uint8_t GetLoadState() const { return loadState; }
    virtual bool IsSingleObject() const { return true; }
    // The visibility walk's gate: a group entity (IsSingleObject false) is walked into for its
    // children but never collected for drawing itself.
    bool IsReady() const override { return IsSingleObject(); }
    virtual bool IsPickable() const { return false; }
    virtual bool IntersectsRay(const Vector3& from, const Vector3& to);
    // Marks the built state stale and passes the request to the parent node's owner.
    virtual void RequestRebuild();
    virtual void RebuildModels() {}
    virtual void ReleaseModels() {}
    virtual float GetLoadWeight() const;
    float GetLoadProgress() const override { return 1.0f; }
    virtual void SetPosition(float x, float y, float z);
    virtual const Vector3* GetNodePosition() const;
    virtual const Vector3* GetPosition() const { return GetNodePosition(); }
    virtual void SetHeight(float y);
    virtual bool NeedsPreciseHitTest() const { return false; }
    // The precise pick test of an entity that has a model instance; runs on the picking's worker
    // threads, for different entities at once. Here the ray's picker (or one set up from the
    // ray) goes to FillModelInstance.
    virtual bool PreciseHitTest(const EntityPickRay& ray);
    // The model's face test with a picker whose query is set: false without a model.
    virtual bool FillModelInstance(ModelPicker* target);
    virtual Vector3 GetInterpolatedPosition() const;
    virtual Vector3 GetWorldPosition() const;
    virtual void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform);
    virtual void SetHighlight(bool on);
    // The world render's note that the entity is in view this frame (lights use it).
    virtual void SetInView(bool /*inView*/) {}
    virtual bool HasHighlight() const { return false; }
    // Files the entity's draw entries into the pass slots of a queue set; view and effects are
    // the render's, passed through by the scene's queue set.
    virtual void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                        RenderViewDesc& view, EffectBlockSet& effects);
    virtual void UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform);
    virtual int32_t GetHeight() const;
    virtual const VarDomainDescriptor* GetVarDomain() const { return nullptr; }
    virtual void OnRemove() {}
    virtual void OnHook() {}
    virtual int32_t GetPickPriority() const { return 0; }
    virtual int32_t GetCharacterType() const { return -1; }
    virtual int32_t GetIndex() const { return 0; }
    virtual EntityRef GetEntityRef() const { return EntityRef::None(); }
    // The option menu calls the first on the live owner of an entry it runs and of the default
    // entry when its box opens, the second every tick on the default entry's live owner.
    virtual void OnMenuEntryInvoked(int32_t frame);
    virtual void OnHovered(int32_t frame);
    virtual void OnPickCandidate(int32_t frame, bool force, float distanceSquared);
    virtual bool IsVisible() const { return true; }
    virtual int32_t GetSoundBus() const;
    virtual int32_t GetSoundType() const;
    // The world render's per-view callback of a node stamped for the drawn view.
    virtual void OnDrawnInView(EntityWorld& /*scene*/, const Matrix4x4& /*worldTransform*/) {}
    // The tag a target reference matches: the entity's id by default.
    virtual uint32_t GetTargetTag() const { return uint32_t(GetIndex()); }

    // Ground and tile queries against the world.
    int32_t GetRenderLevelAt(int32_t x, int32_t z) const;
    GroundHeight GetGroundHeightAt(const Vector3& position, int32_t mode) const;
    GroundHeight GetGroundHeightNear(float dx, float dz, int32_t mode) const;
    float GetGroundOffset(float dx, float dz, int32_t mode) const;

    // The scene node's owner face.
    uint8_t GetLoadState(const AABB& box) const final;
    float GetModelResource() const final { return GetLoadWeight(); }
    SceneEntity* AsSceneEntity() final { return this; }

    // The camera's face.
    int32_t GetRefKind() const override;
    int32_t GetRefId() const override;
    int32_t GetLevel() const override { return level; }
    int32_t GetRenderLevel() const override;
    Vector3 GetLocalPosition() const override;
    Quaternion GetLocalRotation() const override;

    Vector3 GetSoundPosition() override { return GetWorldPosition(); }

    SceneNode* Node() const { return node; }
    EntityWorld* Scene() const { return scene.get(); }
    // The owner id of the entity's sounds: its reference, whose low 24 bits identify the entity.
    uint32_t GetSoundId() const { return GetEntityRef().value; }

    SceneNode* node = nullptr;
    int32_t kind = kEntityAnchor;
    int32_t level = -1;
    int32_t supportLevel = -1;
    uint8_t builtDetail = kNothingBuilt;
    uint8_t wantedDetail = kNothingBuilt;
    uint8_t loadState = 0;
    EntityScreenRect screenRect;
    EntityScreenCircle screenCircle;
    bool nearFlaggedScenery = true;
    SoundEventHandler soundEventHandler;
    std::shared_ptr<EntityWorld> scene;

private:
    void PlayEventSound(int32_t id, int32_t repeat, int32_t volume, int32_t percentage, int32_t range,
                        int32_t rate);
};

// Calls Update on the owner of node and of every node below it that a walk reaches: the walk
// goes into a node's children only when the node's flag 0x20 is set.
void WalkEntityUpdate(SceneNode* node, uint64_t clock, int32_t tick);

// A bare entity at (x, y, z) for a camera channel to follow or look at: a node of its own at the
// point with the identity rotation, kind -1, level 0.
std::shared_ptr<SceneEntity> CreateCameraTarget(float x, float z, float y, std::shared_ptr<EntityWorld> scene);

}  // namespace mrv
