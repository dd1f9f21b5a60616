// A placed scenery object (a loc): a wall, a wall decoration, a central object or a ground
// decoration on a tile. It resolves its definition and the variant its transform selects,
// stands on the ground under its footprint and keeps the map square's tile counters in step
// with its presence. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/scene/entities/SceneEntity.h"
#include "core/container/PooledShared.h"
#include "core/math/Vector.h"

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class LocType;
class ModelOverride;
class VarDomain;

// Where a loc stands: its shape, its quarter-turn rotation and the placement's own rotation,
// translation and scale.
struct LocTransform {
    uint8_t shape = 0;
    uint8_t rotation = 0;
    Quaternion orientation;
    Vector3 translation;
    Vector3 scale{1.0f, 1.0f, 1.0f};
};

// The node placement of a loc over a known ground height.
struct LocPlacement {
    Vector3 position;
    Quaternion rotation;
};

// The node's local position and rotation for a loc standing at groundHeight: the shape's yaw
// and decoration offset, turned by the placement's rotation, on the footprint's centre of the
// cell-relative tile plus the definition's offset and the placement's translation.
LocPlacement ComputeLocPlacement(const LocType& type, const LocTransform& transform, int32_t cellTileX,
                                 int32_t cellTileZ, int32_t groundHeight, int32_t decorOffset, bool decorFlag);

class LocEntity;

// The process-wide pool of locs, made on first use.
PooledShared<LocEntity>& LocEntityPool();

class LocEntity : public SceneEntity {
public:
    static constexpr uint8_t kNoTier = 6;
    // Tile count operations.
    static constexpr int32_t kTileOpNone = 0;
    static constexpr int32_t kTileOpAdd = 1;
    static constexpr int32_t kTileOpRemove = 2;

    // Takes the node like SceneEntity; the creator attaches it and sets its owner.
    LocEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, int32_t typeId,
              const LocTransform& transform, uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
              int32_t tileZ, int32_t cellTileX, int32_t cellTileZ);
    ~LocEntity() override;

    // A loc in a slot of the process-wide pool (the heap when it is full) with its support level
    // (-1: worked out by the build), its decoration offset and rule, and its self reference.
    static std::shared_ptr<LocEntity> CreatePooled(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level,
                                                   int32_t typeId, const LocTransform& transform,
                                                   uint8_t modelOptionFlag, uint8_t groundVariantFlag, int32_t tileX,
                                                   int32_t tileZ, int32_t cellTileX, int32_t cellTileZ,
                                                   int8_t supportLevel, int32_t decorOffset, uint8_t decorFlag);

    // The build step: resolves the definition and its variant, then places the node once the
    // ground under the footprint is known. Returns early (retried next frame) while anything
    // it needs is pending.
    void BuildModel(SceneRenderer* renderContext, DefinitionManager* definitionManager, AssetWorkerPool& assetService,
                    int32_t time, VarDomain* variableStore);

    int32_t GetTypeId() const { return typeId; }
    bool AcceptsChange() const { return true; }
    // A server's animation request (delay and start ticks), played by the next build step.
    void SetAnimation(int32_t id, int32_t delay, int32_t start1, int32_t start2);
    const std::shared_ptr<LocType>& GetActiveType() const { return activeType; }
    const std::shared_ptr<LocType>& GetBaseType() const { return baseType; }
    uint8_t GetShape() const { return shape; }
    uint8_t GetRotation() const { return rotation; }
    LocTransform GetTransform() const;
    // The active type's footprint in tiles, swapped for rotations 1 and 3; 1 without a type.
    int32_t GetSizeX() const;
    int32_t GetSizeZ() const;
    int32_t GetDecorOffset() const { return decorOffset; }
    // The weighted ambient animation of the active type, else of the base type; -1 for none.
    int32_t ChooseAmbientAnimation() const;

    // The 31-bit draws of the animation and sound choices: the C library's rand() unless set.
    static inline std::function<int32_t()> s_random;

    std::weak_ptr<LocEntity> selfRef;
    int32_t lastTickTime = 0;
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
    uint8_t rebuildModel = 0;
    int32_t requestedAnimation = -1;
    int32_t animationDelay = 0, animationStart1 = 0, animationStart2 = 0;
    int32_t soundDelay = 0;

private:
    // Steps of the build: false when the build must stop for this frame.
    bool ResolveTypes(DefinitionManager* definitionManager, VarDomain* variableStore);
    bool PlaceOnGround();
};

}  // namespace mrv
