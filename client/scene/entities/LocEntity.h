// A placed scenery object (a loc): a wall, a wall decoration, a central object or a ground
// decoration on a tile. It resolves its definition and the variant its transform selects,
// stands on the ground under its footprint and keeps the map square's tile counters in step
// with its presence. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/scene/LocRequest.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/SceneEntity.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Vector.h"

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class LocType;
class ModelOverride;
class VarDomain;

// The node placement of a loc over a known ground height.
struct LocPlacement {
    Vector3 position;
    Quaternion rotation;
};

// The node's local position and rotation for a loc standing at groundHeight: the shape's yaw
// and decoration offset, turned by the placement's rotation, on the footprint's centre of the
// cell-relative tile plus the definition's offset and the placement's translation.
LocPlacement ComputeLocPlacement(const LocType& type, const LocShapeBlock& transform, int32_t cellTileX,
                                 int32_t cellTileZ, int32_t groundHeight, int32_t decorOffset, bool decorFlag);

class LocEntity;
class LocModelBuildJob;
class LocModelComponent;
class Model;
class SoundManager;

// The process-wide pool of locs, made on first use.
SharedObjectPool<LocEntity>& LocEntityPool();

// A scenery object's placement transform: rotation (a quaternion), translation and scale,
// each x, y, z, w.
struct LocBatchTransform {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
};

// What every placed scenery object has, the single ones and the batched ones: the self link the
// picking pass hands out, the tick of the last update and the scenery queries callers ask of
// any of them. Only ever a base.
class LocEntityBase : public SceneEntity {
public:
    std::weak_ptr<LocEntityBase> selfRef;
    int32_t lastTickTime = 0;

    virtual int32_t GetLocId() const = 0;
    // Whether a loc change may be applied to the object in place.
    virtual bool CanApplyChange() const = 0;
    // An animation request of the server (id, delay, the two start ticks) for the next build.
    virtual void SetBuildParameters(int32_t animationId, int32_t delay, int32_t start1, int32_t start2) = 0;
    // The object's two definition references: the variant shown, and the definition placed.
    virtual const std::shared_ptr<LocType>& GetSecondDefinitionRef() const = 0;
    virtual const std::shared_ptr<LocType>& GetDefinitionRef() const = 0;
    virtual uint8_t GetShape() const = 0;
    virtual uint8_t GetRotation() const = 0;
    virtual LocBatchTransform GetPlacementTransform() const = 0;
    // The footprint in tiles along z and x, as the rotation turns it.
    virtual int32_t GetSizeZ() const = 0;
    virtual int32_t GetSizeX() const = 0;
    virtual int32_t GetExtraValue() const = 0;

protected:
    using SceneEntity::SceneEntity;
    ~LocEntityBase() override = default;
};

class LocEntity : public LocEntityBase {
public:
    static constexpr uint8_t kNoTier = 6;
    // Tile count operations.
    static constexpr int32_t kTileOpNone = 0;
    static constexpr int32_t kTileOpAdd = 1;
    static constexpr int32_t kTileOpRemove = 2;
    // A new model fades in over this many milliseconds from this value.
    static constexpr int32_t kFadeInMs = 300;
    static constexpr float kFadeInStart = -1.0f;
    // Sound kinds and priorities of the ambient loop and the random sounds.
    static constexpr int32_t kAmbientSoundKind = 1;
    static constexpr int32_t kRandomSoundKind = 2;
    static constexpr int32_t kAmbientSoundPriority = 15;
    static constexpr int32_t kRandomSoundPriority = 14;
    static constexpr float kAmbientFadeSeconds = 0.15f;
    // Highlight styles: the default (also for kind 9, automatic), the override's; kind 8 is none.
    static constexpr int32_t kDefaultHighlightStyle = 5;
    static constexpr int32_t kOverrideHighlightStyle = 7;
    static constexpr int32_t kHighlightKindNone = 8;
    static constexpr int32_t kHighlightKindAutomatic = 9;
    // Update runs once a logic tick.
    static constexpr float kTickSeconds = 0.02f;

    // Takes the node like SceneEntity; the creator attaches it and sets its owner. transform
    // is the placement's shape, rotation and rotation, offset and scale.
    LocEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, int32_t typeId,
              const LocShapeBlock& transform, uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
              int32_t tileZ, int32_t cellTileX, int32_t cellTileZ);
    // With a model built beforehand: its valid bounds become the node's.
    LocEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, int32_t typeId,
              const LocShapeBlock& transform, uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
              int32_t tileZ, int32_t cellTileX, int32_t cellTileZ, std::shared_ptr<Model> prebuilt);
    // A server add: replaces the object at replaceRequest's placement once its model is ready.
    LocEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, int32_t typeId,
              const LocShapeBlock& transform, uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
              int32_t tileZ, int32_t cellTileX, int32_t cellTileZ, std::shared_ptr<LocRequest> replaceRequest,
              std::shared_ptr<ModelOverride> modelOverride);
    ~LocEntity() override;

    // A loc in a slot of the process-wide pool (the heap when it is full) with its support level
    // (-1: worked out by the build), its decoration offset and rule, and its self reference.
    static std::shared_ptr<LocEntity> CreatePooled(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level,
                                                   int32_t typeId, const LocShapeBlock& transform,
                                                   uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
                                                   int32_t tileZ, int32_t cellTileX, int32_t cellTileZ,
                                                   int8_t supportLevel, int32_t decorOffset, uint8_t decorFlag);
    // A server add in a pooled slot (see the constructor), with its self reference; the wall
    // decoration offset is the replaced object's (-1 for none).
    static std::shared_ptr<LocEntity> CreatePooledAdd(SceneNode* node, std::shared_ptr<EntityWorld> scene,
                                                      int32_t level, int32_t typeId, const LocShapeBlock& transform,
                                                      uint8_t modelOptionFlag, uint8_t groundVariantFlag,
                                                      int32_t tileX, int32_t tileZ, int32_t cellTileX,
                                                      int32_t cellTileZ, std::shared_ptr<LocRequest> replaceRequest,
                                                      std::shared_ptr<ModelOverride> modelOverride,
                                                      int32_t decorOffset);

    // The build step: resolves the definition and its variant, places the node once the ground
    // under the footprint is known, builds the model on the asset workers, keeps the animated
    // component, the tile counts and the replacement current. Returns early (retried next
    // frame) while anything it needs is pending.
    void BuildModel(SceneRenderer* renderContext, DefinitionManager* definitionManager, AssetWorkerPool& assetService,
                    int32_t time, VarDomain* variableStore);
    // Op 0 does nothing, 1 adds and 2 subtracts the tile counts; false while the models are not
    // known yet.
    bool UpdateTileCounts(int32_t op);
    bool NeedsAnimatedModel() const;
    // The environment of the map square under the node, as its transition stands now.
    void ApplySquareEnvironment(Model& target);

    // SceneEntity.
    bool NeedsPreciseHitTest() const override;
    // The pick query over the displayed model's parts at its world matrix; false without a model.
    bool FillModelInstance(ModelPicker* target) override;
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void SetHighlight(bool on) override;
    bool HasHighlight() const override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    void OnRemove() override;
    void OnMenuEntryInvoked(int32_t frame) override;
    void OnHovered(int32_t frame) override;
    void OnPickCandidate(int32_t frame, bool on, float distanceSquared) override;
    bool IsVisible() const override;
    // An interactive object on the view's level whose bounds reach the screen becomes pickable.
    void UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform) override;
    // The sound voices follow the node; the ambient loop is kept playing.
    bool UpdateSounds() override;

    int32_t GetTypeId() const { return typeId; }
    bool AcceptsChange() const { return true; }
    // A server's animation request (delay and start ticks), played by the next build step.
    void SetAnimation(int32_t id, int32_t delay, int32_t start1, int32_t start2);
    const std::shared_ptr<LocType>& GetActiveType() const { return activeType; }
    const std::shared_ptr<LocType>& GetBaseType() const { return baseType; }
    uint8_t GetShape() const override { return shape; }
    uint8_t GetRotation() const override { return rotation; }
    // The placement's rotation, offset and scale.
    LocTransform GetTransform() const;
    LocShapeBlock GetShapeBlock() const;
    // The active type's footprint in tiles, swapped for rotations 1 and 3; 1 without a type.
    int32_t GetSizeX() const override;
    int32_t GetSizeZ() const override;
    int32_t GetDecorOffset() const { return decorOffset; }

    // LocEntityBase: the type id, always changeable, the animation request, the active and the
    // base type, the transform in the four-wide record, and the decoration offset.
    int32_t GetLocId() const override { return GetTypeId(); }
    bool CanApplyChange() const override { return AcceptsChange(); }
    void SetBuildParameters(int32_t animationId, int32_t delay, int32_t start1, int32_t start2) override
    {
        SetAnimation(animationId, delay, start1, start2);
    }
    const std::shared_ptr<LocType>& GetSecondDefinitionRef() const override { return GetActiveType(); }
    const std::shared_ptr<LocType>& GetDefinitionRef() const override { return GetBaseType(); }
    LocBatchTransform GetPlacementTransform() const override;
    int32_t GetExtraValue() const override { return GetDecorOffset(); }
    // Keeps the definition's looping ambient sound playing at the node (or fades it out).
    void UpdateAmbientSound();
    // The weighted ambient animation of the active type, else of the base type; -1 for none.
    int32_t ChooseAmbientAnimation() const;
    // The model shown: the component's displayed model when there is one, else the built one.
    Model* DisplayedModel() const;

    // The 31-bit draws of the animation and sound choices: the C library's rand() unless set.
    static inline std::function<int32_t()> s_random;
    // The frame clock in milliseconds for the fade-in; the process frame clock unless set.
    static inline std::function<uint64_t()> s_clockMs;

    DefinitionManager* definitions = nullptr;
    VarDomain* variables = nullptr;
    int32_t typeId = -1;
    uint8_t tier = kNoTier;
    uint8_t noFadeIn = 0;
    std::shared_ptr<LocType> baseType;
    std::shared_ptr<LocType> activeType;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    Quaternion orientation;
    Vector3 translation;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    uint8_t modelOptionFlag = 0;
    uint8_t groundVariantFlag = 0;
    uint8_t flatGround = 0;
    std::shared_ptr<ModelOverride> modelOverride;
    int32_t tileX = 0, tileZ = 0;
    int32_t cellTileX = 0, cellTileZ = 0;
    int32_t groundHeight = -1;
    int32_t decorOffset = -1;
    uint8_t decorFlag = 0;
    uint8_t hidden = 0;
    int32_t pendingTileOp = kTileOpAdd;
    int32_t appliedTileOp = kTileOpNone;
    std::shared_ptr<LocType> shownType;
    int32_t shownTypeId = -1;
    std::shared_ptr<LocRequest> replaceRequest;
    std::shared_ptr<LocRequest> hideRequest;
    Matrix4x4 tiltMatrix = Matrix4x4::Zero();
    uint8_t hasTilt = 0;
    Matrix4x4 tiltedTransform = Matrix4x4::Zero();
    uint8_t useTiltedTransform = 0;
    AssetRequestHandle model;
    AssetRequestHandle modelRequest;
    AssetRequestHandle animatedModelRequest;
    std::shared_ptr<LocModelBuildJob> buildJob;
    uint8_t rebuildModel = 0;
    uint8_t nearbyQueryDone = 0;
    EntityHighlightState highlight;
    uint8_t highlightStyleOverride = 0;
    std::unique_ptr<LocModelComponent> modelComponent;
    int32_t requestedAnimation = -1;
    int32_t animationDelay = 0, animationStart1 = 0, animationStart2 = 0;
    int32_t soundDelay = 0;

private:
    // Steps of the build: false when the build must stop for this frame.
    bool ResolveTypes(DefinitionManager* definitionManager, VarDomain* variableStore);
    bool PlaceOnGround();
    // The model job: true when the build goes on to the component.
    bool BuildOwnModel(SceneRenderer* renderContext, AssetWorkerPool& assetService, bool& stop);
    void InstallJobResult();
    bool KeepComponent(SceneRenderer* renderContext, AssetWorkerPool& assetService);
    bool WaitsForFirstSequence(int32_t time);
    void ReplaceOld();
    void SetModelGround();
    void PlayRandomSound(int32_t tick);
    void UpdateHighlight(Model& shown, int32_t frame);
    static void ClearHighlight(Model& shown);
    // Roof hiding over the marked tile window, else the level limit of the view.
    bool PassesRoofAndLevelCulling(const RenderViewDesc& view, bool shadowPasses) const;
    // A tile's flags; 0 outside the loaded squares.
    int32_t TileFlagsAt(int32_t onLevel, int32_t x, int32_t z) const;
};

}  // namespace mrv
