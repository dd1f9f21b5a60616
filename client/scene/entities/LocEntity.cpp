#include "client/scene/entities/LocEntity.h"

#include <cmath>
#include <cstdlib>

#include "client/config/DefinitionManager.h"
#include "client/config/models/DefinitionModelBuild.h"
#include "client/config/models/LocFootprint.h"
#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/EntityPools.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/math/Matrix.h"

namespace mrv {
namespace {

constexpr int32_t kTileUnits = EntityWorld::kUnitsPerTile;

// The loc footprint queries over the entity world: ground heights of the loaded squares and
// bit 4 of their tile flags.
class WorldFootprintGround final : public LocFootprintGround {
public:
    explicit WorldFootprintGround(const EntityWorld* w) : world(w) {}

    const ArchiveStatus* GetGroundHeightAt(int32_t& height, int32_t level, int32_t x, int32_t z,
                                           bool heightFlag) override
    {
        const GroundHeightResult ground = mrv::GetGroundHeightAt(world, level, x, z, heightFlag ? 1 : 0, 0);
        height = ground.height;
        return ground.status;
    }

    bool GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) override
    {
        if (world == nullptr || tileX < 0 || tileZ < 0) return false;
        const SquareGround* square = world->SquareAtGrid(tileX >> 6, tileZ >> 6);
        if (square == nullptr) return false;
        const int32_t flags = square->GetTileFlags(level, tileX & 63, tileZ & 63);
        return flags != -1 && (flags & 0x4) != 0;
    }

private:
    const EntityWorld* world;
};

// The same tile flags for the bridge test of the level scan.
class WorldFootprintSquares final : public LocFootprintSquares {
public:
    explicit WorldFootprintSquares(const EntityWorld* w) : world(w) {}

    int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) override
    {
        const SquareGround* square = world != nullptr ? world->SquareAtGrid(squareX, squareZ) : nullptr;
        return square != nullptr ? square->GetTileFlags(level, tileX, tileZ) : -1;
    }

private:
    const EntityWorld* world;
};

int32_t Draw() { return LocEntity::s_random ? LocEntity::s_random() : std::rand(); }

// A list of one entry needs no draw; the pick works its weights in 64 bits.
int32_t PickFrom(const LocType* type)
{
    if (type == nullptr) return -1;
    return type->PickAnimation(type->animations.Count() < 2 ? 0u : uint32_t(Draw()));
}

Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace

LocPlacement ComputeLocPlacement(const LocType& type, const LocTransform& transform, int32_t cellTileX,
                                 int32_t cellTileZ, int32_t groundHeight, int32_t decorOffset, bool decorFlag)
{
    float yaw = 0.0f;
    int32_t dx = 0, dz = 0;
    GetLocShapeTransform(yaw, dx, dz, transform.shape, transform.rotation, decorOffset, decorFlag, type.scale);
    // The rotation matrix of the placement's orientation (column-vector form).
    const Matrix3x3 m = Matrix3x3::FromQuaternion(transform.orientation);
    const auto at = [&m](int r, int c) { return m(c, r); };
    const float hx = float(type.GetRotatedSizeX(transform.rotation) * 256);
    const float hz = float(type.GetRotatedSizeZ(transform.rotation) * 256);
    LocPlacement out;
    out.position.x = at(0, 0) * float(dx) + at(0, 2) * float(dz) + float(cellTileX * kTileUnits) + hx +
                     type.offset[0] + transform.translation.x;
    out.position.y = at(1, 0) * float(dx) + at(1, 2) * float(dz) + float(groundHeight) + type.offset[1] +
                     transform.translation.y;
    out.position.z = at(2, 0) * float(dx) + at(2, 2) * float(dz) + float(cellTileZ * kTileUnits) + hz +
                     type.offset[2] + transform.translation.z;
    out.rotation = Multiply(transform.orientation, Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, yaw));
    return out;
}

LocEntity::LocEntity(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene, int32_t onLevel, int32_t id,
                     const LocTransform& transform, uint8_t modelOption, uint8_t groundVariant, int32_t x, int32_t z,
                     int32_t cellX, int32_t cellZ)
    : SceneEntity(sceneNode, std::move(worldScene), kEntityLoc, onLevel),
      typeId(id),
      shape(transform.shape),
      rotation(transform.rotation),
      orientation(transform.orientation),
      translation(transform.translation),
      scale(transform.scale),
      modelOptionFlag(modelOption),
      groundVariantFlag(groundVariant),
      tileX(x),
      tileZ(z),
      cellTileX(cellX),
      cellTileZ(cellZ),
      shownTypeId(id)
{
}

LocEntity::~LocEntity() = default;

PooledShared<LocEntity>& LocEntityPool()
{
    // Destroyed at exit; locs still held keep its state until their release.
    static PooledShared<LocEntity> pool(kEntityPools[kLocEntityPool].name, kEntityPools[kLocEntityPool].capacity);
    return pool;
}

std::shared_ptr<LocEntity> LocEntity::CreatePooled(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene,
                                                   int32_t onLevel, int32_t id, const LocTransform& transform,
                                                   uint8_t modelOption, uint8_t groundVariant, int32_t x, int32_t z,
                                                   int32_t cellX, int32_t cellZ, int8_t support, int32_t offset,
                                                   uint8_t offsetRule)
{
    std::shared_ptr<LocEntity> loc = LocEntityPool().Create(sceneNode, std::move(worldScene), onLevel, id, transform,
                                                            modelOption, groundVariant, x, z, cellX, cellZ);
    loc->supportLevel = support;
    loc->decorOffset = offset;
    loc->decorFlag = offsetRule;
    loc->appliedTileOp = kTileOpAdd;
    loc->selfRef = loc;
    return loc;
}

LocTransform LocEntity::GetTransform() const
{
    return {shape, rotation, orientation, translation, scale};
}

int32_t LocEntity::GetSizeX() const
{
    return activeType != nullptr ? activeType->GetRotatedSizeX(rotation) : 1;
}

int32_t LocEntity::GetSizeZ() const
{
    return activeType != nullptr ? activeType->GetRotatedSizeZ(rotation) : 1;
}

void LocEntity::SetAnimation(int32_t id, int32_t delay, int32_t start1, int32_t start2)
{
    requestedAnimation = id;
    animationDelay = delay;
    animationStart1 = start1;
    animationStart2 = start2;
    RequestRebuild();
}

int32_t LocEntity::ChooseAmbientAnimation() const
{
    const int32_t chosen = PickFrom(activeType.get());
    return chosen != -1 ? chosen : PickFrom(baseType.get());
}

bool LocEntity::ResolveTypes(DefinitionManager* definitionManager, VarDomain* variableStore)
{
    if (baseType == nullptr) {
        if (definitionManager != nullptr && definitionManager->State() == DefinitionLoadState::Ready) {
            if (LocTypeList* list = definitionManager->Locs()) {
                if (const auto* record = list->Get(typeId)) baseType = *record;
            }
        }
        if (baseType == nullptr) return false;
    }
    if (!baseType->transformIds.Empty()) {
        if (baseType->ResolveTransform(activeType, variableStore, definitionManager) == ArchiveStatus::Missing) {
            builtDetail = wantedDetail;
            return false;
        }
        if (activeType == nullptr) return false;
    } else {
        activeType = baseType;
    }
    return true;
}

bool LocEntity::PlaceOnGround()
{
    if (groundHeight == -1) {
        const int32_t onLevel = GetRenderLevelAt(tileX * kTileUnits, tileZ * kTileUnits);
        WorldFootprintGround ground(scene.get());
        const int32_t height = activeType->GetFootprintGroundHeight(ground, onLevel, tileX, tileZ, rotation,
                                                                    groundVariantFlag == 0);
        if (height == -1) return false;
        groundHeight = height;
        const LocPlacement placed =
            ComputeLocPlacement(*activeType, GetTransform(), cellTileX, cellTileZ, groundHeight, decorOffset, decorFlag != 0);
        if (node != nullptr) {
            node->SetPosition(placed.position);
            node->MarkDirty(7);
            node->SetRotation(placed.rotation);
            node->MarkDirty(69);
            node->SetScale(scale);
            node->MarkDirty(69);
        }
    }
    if (supportLevel == -1) {
        WorldFootprintGround ground(scene.get());
        WorldFootprintSquares squares(scene.get());
        supportLevel = activeType->ScanFootprintLevels(ground, &squares, int8_t(level), tileX, tileZ, rotation);
    }
    return true;
}

void LocEntity::BuildModel(SceneRenderer* renderContext, DefinitionManager* definitionManager,
                           AssetWorkerPool& /*assetService*/, int32_t /*time*/, VarDomain* variableStore)
{
    if (!CanBuildModels(renderContext)) return;
    if (!ResolveTypes(definitionManager, variableStore)) return;
    if (baseType->interactive != 1) loadState = 1;
    if (!PlaceOnGround()) return;
}

}  // namespace mrv
