/*
 * Carries one placed scenery object from its definition to a drawn, animated and audible model.
 * BuildModel is resumable: each call goes as far as the definitions, the ground and the worker job
 * allow, and a later call picks up from the members already filled in. Update then runs per frame
 * on that state: it follows variant changes, computes the tilt and highlight, advances the
 * animated component and drives the sounds. Render draws the component's model if there is one,
 * else the static one, with the tilt from the last Update. An object that replaces another stays
 * hidden while its first animation is loading, and ReplaceOld then removes the old one.
 */
#include "client/scene/entities/LocEntity.h"

#include <cmath>
#include <cstdlib>

#include "client/config/DefinitionManager.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/definitionmodels/LocFootprint.h"
#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/audio/SoundManager.h"
#include "client/config/records/LocSoundSettings.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/ModelOverride.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/renderer/models/ModelPart.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/LocCellOwner.h"
#include "client/scene/entities/LocModelBuildJob.h"
#include "client/scene/entities/LocModelComponent.h"
#include "client/scene/entities/WorldFootprintGround.h"
#include "client/renderer/core/RenderView.h"
#include "core/time/FrameClock.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/math/Matrix.h"
#include "core/math/Projection.h"

namespace mrv {
namespace {

constexpr int32_t kTileUnits = EntityWorld::kUnitsPerTile;

// The same tile flags for the bridge test of the level scan.
class WorldFootprintSquares final : public LocFootprintSquares {
public:
    explicit WorldFootprintSquares(const EntityWorld* w) : world(w) {}

    // A null world and a square outside the grid both answer -1, the same value SquareGround gives
    // for an unavailable tile, so the level scan has one failure value to handle.
    int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) override
    {
        const SquareGround* square = world != nullptr ? world->SquareAtGrid(squareX, squareZ) : nullptr;
        return square != nullptr ? square->GetTileFlags(level, tileX, tileZ) : -1;
    }

private:
    const EntityWorld* world;
};

// The s_random hook, when installed, takes the place of std::rand, which makes animation picks,
// sound picks and sound delays repeatable.
int32_t Draw() { return LocEntity::s_random ? LocEntity::s_random() : std::rand(); }

// A list of one entry needs no draw; the pick works its weights in 64 bits.
int32_t PickFrom(const LocType* type)
{
    // A missing type gives -1, which callers treat as "no animation".
    if (type == nullptr) return -1;
    return type->PickAnimation(type->animations.Count() < 2 ? 0u : uint32_t(Draw()));
}

// Hamilton product a * b: the result turns by b first and then by a, so swapping the arguments
// changes the orientation.
Quaternion Multiply(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion Orientation(const LocTransform& t) { return {t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]}; }

}  // namespace

// Works out the node's position and orientation from the tile, the ground height and the shape.
// The tile supplies the corner and the half size moves it to the centre of the footprint: with 512
// units to a tile, an object 2 tiles wide at cell tile 3 gets x = 3 * 512 + 2 * 256 = 2048, the
// middle of tiles 3 and 4, before the offsets are added.
LocPlacement ComputeLocPlacement(const LocType& type, const LocShapeBlock& transform, int32_t cellTileX,
                                 int32_t cellTileZ, int32_t groundHeight, int32_t decorOffset, bool decorFlag)
{
    float yaw = 0.0f;
    int32_t dx = 0, dz = 0;
    // The decoration offset follows the placement's scale; the definition's is in the model.
    GetLocShapeTransform(yaw, dx, dz, transform.shape, transform.rotation, decorOffset, decorFlag,
                         transform.transform.scale);
    // The rotation matrix of the placement's orientation (column-vector form).
    const Matrix3x3 m = Matrix3x3::FromQuaternion(Orientation(transform.transform));
    // The matrix is read with row and column swapped, because it is stored with the axes as rows
    // while the sums below need the axes as columns.
    const auto at = [&m](int r, int c) { return m(c, r); };
    // 256 is half a tile. The sizes are the rotated ones, so a 1 by 3 object turned by a quarter
    // is centred along its turned sides.
    const float hx = float(type.GetRotatedSizeX(transform.rotation) * 256);
    const float hz = float(type.GetRotatedSizeZ(transform.rotation) * 256);
    // The definition's model offset moves the node; its build offset is already in the model.
    LocPlacement out;
    // The shape's offset has no vertical part, so columns 0 and 2 of the rotation are enough. The
    // offset is turned by the placement's orientation, while the definition's and the placement's
    // own offsets are added unrotated.
    out.position.x = at(0, 0) * float(dx) + at(0, 2) * float(dz) + float(cellTileX * kTileUnits) + hx +
                     type.offset2[0] + transform.transform.offset[0];
    out.position.y = at(1, 0) * float(dx) + at(1, 2) * float(dz) + float(groundHeight) + type.offset2[1] +
                     transform.transform.offset[1];
    out.position.z = at(2, 0) * float(dx) + at(2, 2) * float(dz) + float(cellTileZ * kTileUnits) + hz +
                     type.offset2[2] + transform.transform.offset[2];
    // The shape's yaw applies first and the placement's orientation on top of it, so a tilted
    // placement tilts the already turned object.
    out.rotation = Multiply(Orientation(transform.transform), Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, yaw));
    return out;
}

namespace {

// The definition flags the entity reads, by the opcode that writes them.
bool AlwaysAnimated(const LocType& t) { return t.flag200; }
bool NoIdleStart(const LocType& t) { return t.flag198; }
bool NotDrawn(const LocType& t) { return t.flag82; }
bool CastsIntoPassesZeroAndOne(const LocType& t) { return t.flag88; }
bool NoHoverHighlight(const LocType& t) { return t.flag189; }
bool CountsWalls(const LocType& t) { return t.flag18; }
int32_t CountValue(const LocType& t) { return t.value27; }
int32_t SecondaryCountValue(const LocType& t) { return t.value75; }
// The random sounds' range type: the byte of the second sound triple (253, 254, 255), whose
// first (250, 251, 252) belongs to the loop.
int32_t RandomSoundRangeType(const LocSoundSettings& s) { return s.byte253; }
bool HasModels(const LocType& t) { return !t.shapes.Empty(); }

constexpr uint8_t kShapeWall = 10;
constexpr uint8_t kShapeWallCorner = 11;
constexpr uint8_t kShapeGroundDecoration = 22;

// A box with min above max on some axis counts as unset. A box of zero thickness is still valid,
// and a NaN coordinate fails the comparison.
bool IsValid(const AABB& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

AABB BoxOf(const LocBounds& b)
{
    AABB box;
    box.min = {b.min[0], b.min[1], b.min[2]};
    box.max = {b.max[0], b.max[1], b.max[2]};
    return box;
}

// All four fields go back to zero together, so no half of an earlier fade is left for the model to
// blend with.
void ClearFade(Model& m)
{
    m.fadeStartTime = 0;
    m.fadeStartValue = 0.0f;
    m.fadeEndTime = 0;
    m.fadeEndValue = 0.0f;
}

// The time base of the fades and of the square environment. The s_clockMs hook replaces the frame
// clock when it is installed.
uint64_t NowMs() { return LocEntity::s_clockMs ? LocEntity::s_clockMs() : uint64_t(FrameClock::NowMs()); }

// The client cycle the component's tick-sync waits are asked with: the client's frame counter.
int32_t ClientCycle() { return int32_t(EntityFrameCounter()); }

// The single animation of a type: a list of exactly one entry that is not -1.
int32_t SingleAnimation(const LocType* type)
{
    // Lists with several entries give -1 here, since those are drawn at random by
    // ChooseAmbientAnimation. A single entry is the fixed idle animation that goes to the primary
    // layer.
    if (type == nullptr || type->animations.Count() != 1) return -1;
    return type->animations[0].id;
}

// A request reset to nothing, keeping its delay when asked.
void ResetRequest(SequenceRequest& request, int32_t id, int32_t delay, uint8_t wrap)
{
    // The delay comes in by value, so a caller can pass the request's own delay and have it
    // survive the Reset. Start and sync ticks have no such parameter and must be restored by the
    // caller.
    request.Reset();
    request.sequenceId = id;
    request.delay = delay;
    request.wrapToStart = wrap;
}

}  // namespace

LocEntity::LocEntity(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene, int32_t onLevel, int32_t id,
                     const LocShapeBlock& transform, uint8_t modelOption, uint8_t groundVariant, int32_t x, int32_t z,
                     int32_t cellX, int32_t cellZ)
    : LocEntityBase(sceneNode, std::move(worldScene), kEntityLoc, onLevel),
      typeId(id),
      shape(transform.shape),
      rotation(transform.rotation),
      orientation(Orientation(transform.transform)),
      translation{transform.transform.offset[0], transform.transform.offset[1], transform.transform.offset[2]},
      scale{transform.transform.scale[0], transform.transform.scale[1], transform.transform.scale[2]},
      modelOptionFlag(modelOption),
      groundVariantFlag(groundVariant),
      tileX(x),
      tileZ(z),
      cellTileX(cellX),
      cellTileZ(cellZ),
      shownTypeId(id)
{
    // Marks that no pulse is running, so UpdateHighlight does not take a fresh object for one that
    // was just clicked.
    highlight.progress = kNoHighlightPulse;
}

LocEntity::LocEntity(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene, int32_t onLevel, int32_t id,
                     const LocShapeBlock& transform, uint8_t modelOption, uint8_t groundVariant, int32_t x, int32_t z,
                     int32_t cellX, int32_t cellZ, std::shared_ptr<Model> prebuilt)
    : LocEntity(sceneNode, std::move(worldScene), onLevel, id, transform, modelOption, groundVariant, x, z, cellX,
                cellZ)
{
    model.result = std::move(prebuilt);
    // The model is known from the start here, so the node gets its bounds at once instead of
    // waiting for InstallJobResult. An invalid box is not passed on.
    if (model.result != nullptr && node != nullptr && IsValid(model.result->bounds)) {
        node->SetLocalBounds(model.result->bounds);
    }
}

// Makes an object that takes the place of another. The request names what to remove, and
// ReplaceOld acts on it late in BuildModel, so the old object remains until this one can be shown.
LocEntity::LocEntity(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene, int32_t onLevel, int32_t id,
                     const LocShapeBlock& transform, uint8_t modelOption, uint8_t groundVariant, int32_t x, int32_t z,
                     int32_t cellX, int32_t cellZ, std::shared_ptr<LocRequest> replaces,
                     std::shared_ptr<ModelOverride> override)
    : LocEntity(sceneNode, std::move(worldScene), onLevel, id, transform, modelOption, groundVariant, x, z, cellX,
                cellZ)
{
    replaceRequest = std::move(replaces);
    modelOverride = std::move(override);
    appliedTileOp = kTileOpAdd;
}

LocEntity::~LocEntity()
{
    // OnRemove needs the types, the scene and the component still in place: it subtracts the tile
    // counts and stops the component's base layer. The component refers to this object, so it is
    // released while the object is still whole.
    OnRemove();
    modelComponent.reset();
}

SharedObjectPool<LocEntity>& LocEntityPool()
{
    // Destroyed at exit; locs still held keep its state until their release.
    static SharedObjectPool<LocEntity> pool(kEntityPools[kLocEntityPool].name, kEntityPools[kLocEntityPool].capacity);
    return pool;
}

std::shared_ptr<LocEntity> LocEntity::CreatePooled(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene,
                                                   int32_t onLevel, int32_t id, const LocShapeBlock& transform,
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
    // The factory has to set selfRef, because a constructor has no shared pointer to hand out.
    // UpdateScreenBounds locks it to list the object for picking, and being weak it does not keep
    // the object alive.
    loc->selfRef = loc;
    return loc;
}

// Pooled creation of a replacing object. It takes no support level, unlike CreatePooled, so
// PlaceOnGround scans the levels below for one if the member is still -1.
std::shared_ptr<LocEntity> LocEntity::CreatePooledAdd(SceneNode* sceneNode, std::shared_ptr<EntityWorld> worldScene,
                                                      int32_t onLevel, int32_t id, const LocShapeBlock& transform,
                                                      uint8_t modelOption, uint8_t groundVariant, int32_t x,
                                                      int32_t z, int32_t cellX, int32_t cellZ,
                                                      std::shared_ptr<LocRequest> replaces,
                                                      std::shared_ptr<ModelOverride> override, int32_t offset)
{
    std::shared_ptr<LocEntity> loc =
        LocEntityPool().Create(sceneNode, std::move(worldScene), onLevel, id, transform, modelOption, groundVariant, x,
                               z, cellX, cellZ, std::move(replaces), std::move(override));
    loc->decorOffset = offset;
    loc->selfRef = loc;
    return loc;
}

// The rotation is written in the order x, y, z, w, which Orientation reads back. Other orders
// would give ComputeLocPlacement a different turn.
LocTransform LocEntity::GetTransform() const
{
    LocTransform t;
    t.rotation[0] = orientation.x;
    t.rotation[1] = orientation.y;
    t.rotation[2] = orientation.z;
    t.rotation[3] = orientation.w;
    t.offset[0] = translation.x;
    t.offset[1] = translation.y;
    t.offset[2] = translation.z;
    t.scale[0] = scale.x;
    t.scale[1] = scale.y;
    t.scale[2] = scale.z;
    return t;
}

LocShapeBlock LocEntity::GetShapeBlock() const
{
    LocShapeBlock block;
    block.shape = shape;
    block.rotation = rotation;
    block.transform = GetTransform();
    return block;
}

LocBatchTransform LocEntity::GetPlacementTransform() const
{
    LocBatchTransform t;
    const float rotationXyzw[4] = {orientation.x, orientation.y, orientation.z, orientation.w};
    const float translationXyz[3] = {translation.x, translation.y, translation.z};
    const float scaleXyz[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 4; ++i) t.rotation[i] = rotationXyzw[i];
    for (int i = 0; i < 3; ++i) {
        t.translation[i] = translationXyz[i];
        t.scale[i] = scaleXyz[i];
    }
    return t;
}

// Gives 1 while no variant is resolved. The tile counts and footprint depend on the real size, so
// they are worked out while activeType is set.
int32_t LocEntity::GetSizeX() const
{
    return activeType != nullptr ? activeType->GetRotatedSizeX(rotation) : 1;
}

int32_t LocEntity::GetSizeZ() const
{
    return activeType != nullptr ? activeType->GetRotatedSizeZ(rotation) : 1;
}

// Stores the request without touching the component, which may not exist yet. KeepComponent moves
// it into the base layer during the next build, and RequestRebuild asks for that build.
void LocEntity::SetAnimation(int32_t id, int32_t delay, int32_t start1, int32_t start2)
{
    requestedAnimation = id;
    animationDelay = delay;
    animationStart1 = start1;
    animationStart2 = start2;
    RequestRebuild();
}

// The active variant's list goes first and the base definition's is the fallback. A list with
// several entries is drawn anew at each call, so two calls can differ; callers that compare the
// answer more than once keep it in a local.
int32_t LocEntity::ChooseAmbientAnimation() const
{
    const int32_t chosen = PickFrom(activeType.get());
    return chosen != -1 ? chosen : PickFrom(baseType.get());
}

// The component's model wins as soon as it has one. Until then the static model stands in, so the
// object does not vanish while the animated one is prepared.
Model* LocEntity::DisplayedModel() const
{
    if (modelComponent != nullptr && modelComponent->DisplayedModel() != nullptr) {
        return modelComponent->DisplayedModel().get();
    }
    return model.result.get();
}

// Fills baseType once and activeType from it, following the variables when the definition has
// variants. False means that the build cannot go on in this call.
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
            // No variant applies for the current variables. The wanted detail is marked as built,
            // just as at the end of a full build, because there is nothing to build.
            builtDetail = wantedDetail;
            return false;
        }
        if (activeType == nullptr) return false;
    } else {
        activeType = baseType;
    }
    return true;
}

// Finds the ground height and places the node. A height of -1 means "not placed yet", so the node
// is positioned once and later builds skip the block; false asks for another try when the ground
// is not built.
bool LocEntity::PlaceOnGround()
{
    if (groundHeight == -1) {
        // The render level can differ from the object's own level, so the height is sampled on the
        // level where the tile is drawn.
        const int32_t onLevel = GetRenderLevelAt(tileX * kTileUnits, tileZ * kTileUnits);
        WorldFootprintGround ground(scene.get());
        const int32_t height = activeType->GetFootprintGroundHeight(ground, onLevel, tileX, tileZ, rotation,
                                                                    groundVariantFlag == 0);
        if (height == -1) return false;
        groundHeight = height;
        // Uses the height just stored. Position, rotation and scale are each followed by
        // MarkDirty, which tells the node what has changed.
        const LocPlacement placed = ComputeLocPlacement(*activeType, GetShapeBlock(), cellTileX, cellTileZ,
                                                        groundHeight, decorOffset, decorFlag != 0);
        if (node != nullptr) {
            node->SetPosition(placed.position);
            node->MarkDirty(kNodePositionChanged);
            node->SetRotation(placed.rotation);
            node->MarkDirty(kNodeRotationScaleChanged);
            node->SetScale(scale);
            node->MarkDirty(kNodeRotationScaleChanged);
        }
    }
    // A level handed over at creation is kept. The scan runs for -1 and repeats at a later build
    // if it finds nothing.
    if (supportLevel == -1) {
        WorldFootprintGround ground(scene.get());
        WorldFootprintSquares squares(scene.get());
        supportLevel = activeType->ScanFootprintLevels(ground, &squares, int8_t(level), tileX, tileZ, rotation);
    }
    return true;
}

// Takes over the finished job's model. The result pointer belongs to the job, so the job is
// released after the last read from it.
void LocEntity::InstallJobResult()
{
    const auto* result = static_cast<const LocModelBuildResult*>(buildJob->Result().get());
    // A model built without a tilt (another variant, or flat ground) stands upright.
    tiltMatrix = result->tilted ? result->tiltTransform : Matrix4x4::Identity();
    hasTilt = result->tilted ? 1 : 0;
    // After a variant change the component still poses the former variant's model, so it goes.
    // KeepComponent makes a new one in the same build if it is needed.
    if (rebuildModel != 0) modelComponent.reset();
    rebuildModel = 0;
    std::shared_ptr<Model> built = result->model;
    built->QuantisePartPositions();
    built->FinishUpload();
    model.result = std::move(built);
    model.job.reset();
    if (node != nullptr) {
        // The definition's own box has priority over the one measured from the model. If neither
        // is usable the node's bounds are cleared, so no stale box of an earlier model stays
        // behind.
        const AABB box = activeType->bounds != nullptr ? BoxOf(*activeType->bounds) : model.result->bounds;
        if (IsValid(box)) {
            node->SetLocalBounds(box);
        } else {
            node->ClearBounds();
        }
        // Objects whose definition has flag200 are exempt from culling by size; the others take
        // part in it.
        node->SetSizeCulled(!AlwaysAnimated(*activeType));
    }
    // Both requests are emptied, so the animated model is asked for again for the variant just
    // installed and not taken from the former one.
    modelRequest = {};
    animatedModelRequest = {};
    buildJob.reset();
    // The fade runs from kFadeInStart to 0 over kFadeInMs. When it is refused once, noFadeIn stays
    // set, so later models of this object appear at once too.
    if (scene != nullptr && scene->fadeInModels && noFadeIn == 0) {
        const uint64_t now = NowMs();
        model.result->fadeStartTime = now;
        model.result->fadeStartValue = kFadeInStart;
        model.result->fadeEndTime = now + uint64_t(kFadeInMs);
        model.result->fadeEndValue = 0.0f;
    } else {
        noFadeIn = 1;
        ClearFade(*model.result);
    }
}

// Advances the static model by one stage per call: ask for the model, sample the ground, submit a
// job, and in a later call install its result. The stop flag stays true until a result is
// installed, which tells BuildModel to return and come back.
bool LocEntity::BuildOwnModel(SceneRenderer* renderContext, AssetWorkerPool& assetService, bool& stop)
{
    stop = true;
    if (buildJob != nullptr) {
        const bool cancelled = buildJob->IsCancelled();
        if (buildJob->State() == AssetJobState::Done && !cancelled) {
            if (buildJob->ResultCode() == AssetJobResultCode::Ok && buildJob->Result() != nullptr &&
                static_cast<const LocModelBuildResult*>(buildJob->Result().get())->model != nullptr) {
                InstallJobResult();
                stop = false;
                return true;
            }
            // A failed job is treated as a cancelled one: dropped, remade later.
            buildJob.reset();
            return false;
        }
        if (cancelled) buildJob.reset();
        // A running job is left alone, while a cancelled one is dropped so that the next call
        // makes a new one.
        return false;
    }
    const ArchiveStatus* status = activeType->GetModel(renderContext, assetService, modelRequest, shape, rotation,
                                                       modelOptionFlag != 0, modelOverride.get());
    if (status == ArchiveStatus::Pending) return false;
    if (status == ArchiveStatus::Missing || modelRequest.result == nullptr) {
        // With no model to wait for, the replacement still has to happen, otherwise the old object
        // would stay for good. The build is then marked as finished.
        ReplaceOld();
        builtDetail = wantedDetail;
        return false;
    }
    const int32_t onLevel = GetRenderLevelAt(tileX * kTileUnits, tileZ * kTileUnits);
    WorldFootprintGround ground(scene.get());
    const int32_t contour = activeType->contourMode;
    // Modes 1 to 3 can skip the contouring when the whole footprint is level. For other non-zero
    // modes flatGround stays 0 and the heights are sampled below.
    flatGround = contour >= 1 && contour <= 3 &&
                 LocType::IsFootprintFlat(*activeType, groundHeight, ground, onLevel, tileX, tileZ, rotation,
                                          groundVariantFlag == 0);
    HeightGrid heightsA, heightsB;
    if (contour != 0 && flatGround == 0) {
        // Fails while some ground under the footprint is not available. The job must not start
        // with partial heights, so the next call tries again. With mode 0 or flat ground both
        // grids stay empty.
        if (!activeType->SampleFootprintHeights(heightsA, heightsB, *baseType, ground, onLevel, tileX, tileZ, rotation,
                                                groundVariantFlag == 0)) {
            return false;
        }
    }
    // Asked before the job is made, so a full queue costs no job object. The next BuildModel call
    // repeats the attempt with modelRequest still filled.
    if (WouldRefuse(assetService, LocModelBuildJob::kPriority)) return false;
    buildJob = CreateLocModelBuildJob(LocModelBuildJob::kPriority, activeType, baseType, modelRequest.result, rotation,
                                      groundHeight, heightsA, heightsB);
    if (!assetService.Submit(buildJob)) {
        // The pool cancelled the refused job.
        buildJob->Cancel();
        buildJob.reset();
    }
    return false;
}

void LocEntity::ApplySquareEnvironment(Model& target)
{
    if (scene == nullptr || node == nullptr) return;
    const Vector3& at = node->GetWorldPosition();
    SHIrradianceTerms terms;
    // The model keeps its previous irradiance when the square has no environment, because the
    // terms are copied after a successful query and not before.
    if (scene->GetEnvironmentAt(at.x, at.z, NowMs(), terms)) target.irradiance = terms;
}

// Decides whether the object needs the animated component. A requested or ambient animation or
// flag200 is enough; otherwise an existing component is kept as long as one of its layers still
// holds or awaits a sequence.
bool LocEntity::NeedsAnimatedModel() const
{
    if (requestedAnimation != -1) return true;
    if (ChooseAmbientAnimation() != -1) return true;
    if (activeType != nullptr && AlwaysAnimated(*activeType)) return true;
    if (modelComponent != nullptr) {
        EntityModelComponent& c = *modelComponent;
        return c.PrimaryLayer().current.HasStateOrId() || c.PrimaryLayer().pending.HasStateOrId() ||
               c.BaseLayer().current.HasStateOrId() || c.BaseLayer().pending.HasStateOrId();
    }
    return false;
}

// Creates, keeps or drops the animated component and hands it the animations to play. False means
// that the animated model is still pending. A missing model is no reason to wait: the build goes
// on without a component.
bool LocEntity::KeepComponent(SceneRenderer* renderContext, AssetWorkerPool& assetService)
{
    if (!NeedsAnimatedModel()) {
        modelComponent.reset();
        return true;
    }
    // Once the animated model has its render pieces it is not requested again, so repeated builds
    // do not restart the request.
    const bool complete = animatedModelRequest.result != nullptr &&
                          animatedModelRequest.result->buildState >= ModelBuildState::RenderPiecesBuilt;
    if (!complete) {
        const ArchiveStatus* status = activeType->GetModel(renderContext, assetService, animatedModelRequest, shape,
                                                           rotation, modelOptionFlag != 0, modelOverride.get());
        if (status == ArchiveStatus::Pending) return false;
    }
    if (animatedModelRequest.result != nullptr && modelComponent == nullptr) {
        modelComponent = std::make_unique<LocModelComponent>(*this, renderContext, &assetService, definitions,
                                                             activeType->flag89, soundEventHandler);
        SequenceLayer& primary = modelComponent->PrimaryLayer();
        SequenceLayer& base = modelComponent->BaseLayer();
        int32_t idle = -1;
        // The fixed idle animation is seeded when the component is made. Update seeds it again
        // later if the primary layer has run empty.
        if (!NoIdleStart(*activeType)) {
            idle = SingleAnimation(activeType.get());
            if (idle == -1) idle = SingleAnimation(baseType.get());
            if (idle != -1) {
                // If the idle sequence is already playing, or queued for the same model, it is not
                // restarted; it just stops yielding to the base layer. Otherwise it is queued from
                // scratch and wraps to its start.
                if (primary.current.sequenceId == idle) {
                    primary.current.yieldsToBase = 0;
                    if (primary.current.state != nullptr) primary.current.state->yieldsToBase = 0;
                } else if (primary.pending.sequenceId == idle && primary.pending.model != nullptr &&
                           primary.current.model != nullptr &&
                           primary.pending.model->serial == primary.current.model->serial) {
                    primary.pending.yieldsToBase = 0;
                } else {
                    primary.pending.state.reset();
                    primary.pending.sequenceId = idle;
                    primary.pending.yieldsToBase = 0;
                    primary.pending.wrapToStart = 1;
                }
            }
        }
        if (requestedAnimation == -1) {
            const int32_t ambient = ChooseAmbientAnimation();
            // An ambient animation equal to the idle one already plays on the primary layer, and
            // one that is queued or running on the base layer must not restart.
            if (ambient != -1 && ambient != idle && ambient != base.pending.sequenceId &&
                !(base.current.sequenceId == ambient && base.current.state != nullptr)) {
                ResetRequest(base.pending, ambient, base.pending.delay, 0);
            }
        }
    }
    // A requested animation waits in the members until a component exists. The tick values are
    // written even when the same animation is already held, so a repeated request still updates
    // its timing.
    if (modelComponent != nullptr && requestedAnimation != -1) {
        SequenceLayer& base = modelComponent->BaseLayer();
        base.pending.startTick = animationStart1;
        base.pending.syncTick = animationStart2;
        const bool held = base.pending.sequenceId == requestedAnimation ||
                          (base.current.sequenceId == requestedAnimation && base.current.state != nullptr);
        if (!held) {
            // ResetRequest wipes the ticks, so they are saved and put back. A delay of 0 in the
            // request means "keep the delay that was queued".
            const int32_t start1 = base.pending.startTick, start2 = base.pending.syncTick;
            ResetRequest(base.pending, requestedAnimation, animationDelay != 0 ? animationDelay : base.pending.delay, 0);
            base.pending.startTick = start1;
            base.pending.syncTick = start2;
        }
        // The request is used up here. Left in place, it would be queued again at a later build
        // once the sequence had ended.
        requestedAnimation = -1;
        animationDelay = 0;
    }
    if (model.result != nullptr) ApplySquareEnvironment(*model.result);
    return true;
}

// Holds back the swap while the first sequence of a replacing object is not started. A started
// base layer is enough; otherwise a queued primary sequence has to start. With nothing queued on
// either layer there is no wait.
bool LocEntity::WaitsForFirstSequence(int32_t time)
{
    if (replaceRequest == nullptr || modelComponent == nullptr) return false;
    EntityModelComponent& c = *modelComponent;
    const int32_t cycle = ClientCycle();
    c.Update(cycle, time, false, 0);
    if (c.BaseLayer().pending.sequenceId != -1 && c.EnsureStarted(c.BaseLayer().current, cycle, time)) return false;
    return c.PrimaryLayer().pending.sequenceId != -1 && !c.EnsureStarted(c.PrimaryLayer().current, cycle, time);
}

// Removes or hides the object that this one replaces. The cell is reached through the owner of the
// parent node; a parent without such an owner gives null from the cast, and the cell steps are
// skipped.
void LocEntity::ReplaceOld()
{
    SceneNode* parent = node != nullptr ? node->GetParent() : nullptr;
    ISceneNodeOwner* parentOwner = parent != nullptr ? parent->GetOwner() : nullptr;
    SceneEntity* manager = parentOwner != nullptr ? parentOwner->AsSceneEntity() : nullptr;
    auto* cell = dynamic_cast<LocCellOwner*>(manager);
    // The static object at the placement is hidden again on later builds, since replaceRequest is
    // gone by then and hideRequest is what remembers it.
    if (hideRequest != nullptr && cell != nullptr) cell->HideLoc(*hideRequest);
    if (replaceRequest == nullptr) return;
    if (noFadeIn != 0 && model.result != nullptr) ClearFade(*model.result);
    // A stripped copy is kept: the placement is enough for hiding, so transform, customisation and
    // animation are dropped and do not stay alive with this object.
    auto hides = std::make_shared<LocRequest>(*replaceRequest);
    hides->kind = LocRequestKind::Add;
    hides->hasTransform = false;
    hides->customisation.reset();
    hides->animationId = -1;
    hides->animationParam = 0;
    hides->pending = false;
    hideRequest = hides;
    if (cell != nullptr) {
        (void)cell->RemoveFromList(LocList::Added, *replaceRequest, this, true);
        bool removed = false;
        // An added object whose model is not shown yet has been dropped just above. Now one shown
        // object goes, from the first list that has it, with this object excluded because it can
        // match its own placement. If no list has one, the static object is hidden instead.
        for (LocList list : {LocList::Added, LocList::Standalone, LocList::Tiered}) {
            if (cell->RemoveFromList(list, *replaceRequest, this, false)) {
                removed = true;
                break;
            }
        }
        if (!removed) cell->HideLoc(*replaceRequest);
    }
    // Cleared last, and even without a cell. IsVisible then stops holding the object back, and the
    // removal does not run a second time.
    replaceRequest.reset();
}

// Gives the model its draw level and footprint in world units. The node stands at the centre, so
// half the size is taken off first: at x = 2048 with size 2 the first tile is (2048 - 512) / 512 =
// 3, and the footprint runs from 1536 to 5 * 512 - 1 = 2559, the last unit inside tile 4.
void LocEntity::SetModelGround()
{
    if (model.result == nullptr || node == nullptr) return;
    model.result->drawLevel = GetRenderLevelAt(tileX * kTileUnits, tileZ * kTileUnits);
    const Vector3& at = node->GetWorldPosition();
    const int32_t x0 = int32_t(std::floor(at.x - float(GetSizeX() * 256))) / kTileUnits;
    const int32_t z0 = int32_t(std::floor(at.z - float(GetSizeZ() * 256))) / kTileUnits;
    model.result->footprint[0] = float(x0 * kTileUnits);
    model.result->footprint[1] = float(z0 * kTileUnits);
    model.result->footprint[2] = float((x0 + GetSizeX()) * kTileUnits - 1);
    model.result->footprint[3] = float((z0 + GetSizeZ()) * kTileUnits - 1);
}

// Runs the build stages in order and returns at the first that has to wait. Ground needs the type,
// the model needs the ground, and the old object goes after the new one is ready, so the place is
// not left empty in between.
void LocEntity::BuildModel(SceneRenderer* renderContext, DefinitionManager* definitionManager,
                           AssetWorkerPool& assetService, int32_t time, VarDomain* variableStore)
{
    // 1-6: definition, variant, ground.
    if (!CanBuildModels(renderContext)) return;
    if (!ResolveTypes(definitionManager, variableStore)) return;
    if (baseType->interactive != 1) loadState = 1;
    if (!PlaceOnGround()) return;
    if (definitions == nullptr) definitions = definitionManager;
    // 7-9: the model.
    const bool built = model.result != nullptr && model.job == nullptr &&
                       model.result->buildState == ModelBuildState::Renderable && rebuildModel == 0;
    if (!built) {
        // A definition without models, and without an override that brings some, has nothing to
        // build. The later stages still run, so it can replace another object by nothing visible.
        if (!HasModels(*activeType) && (modelOverride == nullptr || modelOverride->models.Empty())) {
            model = {};
        } else {
            bool stop = true;
            BuildOwnModel(renderContext, assetService, stop);
            if (stop) return;
        }
    }
    // 10: the animated component.
    if (!KeepComponent(renderContext, assetService)) return;
    // 11: tile counts.
    if (hidden == 0) {
        // Waits until the operation is settled, then moves it from pending to applied. The pending
        // mark is cleared so that a rebuild does not count twice, and the applied one tells
        // OnRemove to subtract.
        if (!UpdateTileCounts(pendingTileOp)) return;
        if (pendingTileOp != kTileOpNone) {
            appliedTileOp = pendingTileOp;
            pendingTileOp = kTileOpNone;
        }
    }
    // 12, 13: the replacement, once the first sequence of an animated object has started.
    if (WaitsForFirstSequence(time)) return;
    ReplaceOld();
    // 14, 15.
    SetModelGround();
    builtDetail = wantedDetail;
}

// Adds or subtracts the object's amounts on the tiles it covers. True means settled, also when the
// object has nothing to count; false means that the type or model is not known yet and the caller
// keeps its mark.
bool LocEntity::UpdateTileCounts(int32_t op)
{
    if (op == kTileOpNone) return true;
    if (activeType == nullptr || model.job != nullptr || buildJob != nullptr) return false;
    if (scene == nullptr || groundVariantFlag != 0) return true;
    int32_t a = 0;
    // Shapes 10 and 11 count if the definition's flag18 is set. Shape 22 counts when value27 is
    // not 0, with the base definition's value as fallback: a variant with 0 over a base with 1
    // counts 1. Other shapes leave the tiles alone.
    if (shape == kShapeWall || shape == kShapeWallCorner) {
        if (!CountsWalls(*activeType)) return true;
        a = CountValue(*activeType);
    } else if (shape == kShapeGroundDecoration) {
        a = CountValue(*activeType);
        if (a == 0 && baseType != nullptr) a = CountValue(*baseType);
        if (a == 0) return true;
    } else {
        return true;
    }
    // The amounts and size are read from the types at each call and not remembered. OnRemove
    // therefore calls this before it drops activeType.
    const int32_t b = SecondaryCountValue(*activeType);
    const int32_t onLevel = GetRenderLevelAt(tileX * kTileUnits, tileZ * kTileUnits);
    if (op == kTileOpAdd) {
        scene->AddTileCounts(onLevel, tileX, tileZ, GetSizeX(), GetSizeZ(), a, b);
    } else if (op == kTileOpRemove) {
        scene->SubtractTileCounts(onLevel, tileX, tileZ, GetSizeX(), GetSizeZ(), a, b);
    }
    return true;
}

// A definition with its own box is picked by that box; without one the ray has to be tested
// against the model's parts.
bool LocEntity::NeedsPreciseHitTest() const
{
    return activeType != nullptr && activeType->bounds == nullptr;
}

bool LocEntity::FillModelInstance(ModelPicker* target)
{
    Model* shown = DisplayedModel();
    if (target == nullptr || shown == nullptr) return false;
    // Tests the model that is on screen with the transform it was last given, so a posed or tilted
    // object is hit where it is seen.
    return target->HitTest(shown->finalTransform, shown->parts, false, ModelPicker::kAllTiles);
}

// Tells whether there is something to draw now. A true answer also guarantees activeType and
// model.result, which Render uses without further tests.
bool LocEntity::IsVisible() const
{
    if (baseType == nullptr || activeType == nullptr || hidden != 0) return false;
    if (model.result == nullptr || model.job != nullptr || model.result->buildState != ModelBuildState::Renderable) {
        return false;
    }
    // An empty static model is acceptable when a component exists, because the component can bring
    // the geometry.
    if (modelComponent == nullptr && model.result->parts.empty()) return false;
    if (NotDrawn(*activeType)) return false;
    // A replacing object that animates stays hidden until a layer has started or the primary layer
    // has nothing queued. This keeps it from showing unposed while the old object is still in
    // place.
    if (replaceRequest != nullptr && NeedsAnimatedModel()) {
        if (modelComponent == nullptr) return false;
        EntityModelComponent& c = *modelComponent;
        const bool baseStarted = c.BaseLayer().pending.sequenceId != -1 && c.BaseLayer().current.started != 0;
        const bool primaryEmpty = !c.PrimaryLayer().pending.HasStateOrId();
        const bool primaryStarted = c.PrimaryLayer().current.started != 0;
        return baseStarted || primaryEmpty || primaryStarted;
    }
    return true;
}

// Gives back what the object holds in the scene. The tile counts come first because they need
// activeType and the size. baseType is kept, so Update can resolve a variant again when the
// variables change.
void LocEntity::OnRemove()
{
    if (appliedTileOp != kTileOpNone) {
        // The counts go only while the models are known; keep the mark otherwise.
        if (UpdateTileCounts(kTileOpRemove)) appliedTileOp = kTileOpNone;
    }
    model = {};
    modelRequest = {};
    animatedModelRequest = {};
    shownType.reset();
    activeType.reset();
    if (modelComponent != nullptr) modelComponent->StopBaseLayer();
    StopAllSounds();
}

void LocEntity::SetHighlight(bool on)
{
    // Both models get the flag, so the highlight does not drop out when the display switches
    // between the static and the animated one.
    if (model.result != nullptr) model.result->SetRenderableFlag8(on);
    if (modelComponent != nullptr) modelComponent->SetHighlight(on);
}

bool LocEntity::HasHighlight() const
{
    if (model.result != nullptr && model.result->HasRenderableFlag8()) return true;
    return modelComponent != nullptr && modelComponent->HasHighlight();
}

void LocEntity::OnMenuEntryInvoked(int32_t frame) { highlight.StartPulse(frame); }

void LocEntity::OnHovered(int32_t frame) { highlight.Hover(frame); }

// Records hovering for highlight modes that depend on it. It returns early for types without
// models, for highlight kind none without an override, and for flag189.
void LocEntity::OnPickCandidate(int32_t frame, bool on, float distanceSquared)
{
    if (activeType == nullptr || !HasModels(*activeType)) return;
    if (highlightStyleOverride == 0 && activeType->value202 == kHighlightKindNone) return;
    const int32_t mode = GetHighlightStyle(kDefaultHighlightStyle).mode;
    const bool switchOn = scene != nullptr && scene->HighlightDistanceOn();
    if (!(mode == kHighlightKeptHovered || (mode == kHighlightFadesWithDistance && switchOn))) return;
    if (NoHoverHighlight(*activeType)) return;
    // A hover recorded in the frame before is carried on even when the flag is off: hovered at
    // frame 10, calls at 11 and 12 extend it to 12. One skipped frame breaks the chain.
    if (on || frame == highlight.hoverFrame + 1) highlight.hoverFrame = frame;
    // A negative distance means "not measured" and leaves the last known one.
    if (distanceSquared >= 0.0f) highlight.distanceSquared = distanceSquared;
}

void LocEntity::ClearHighlight(Model& shown)
{
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    shown.SetHighlight(none, 0.0f);
}

// Picks the style and writes the resulting colour to the shown model. The override comes first,
// then the definition's kind, then the default style for a running pulse; with none of these a
// leftover highlight is removed. The scene must not be null, which Update checks.
void LocEntity::UpdateHighlight(Model& shown, int32_t frame)
{
    const bool models = activeType != nullptr && HasModels(*activeType);
    int32_t kind = activeType != nullptr ? activeType->value202 : kHighlightKindNone;
    if (kind == kHighlightKindAutomatic) kind = kDefaultHighlightStyle;
    int32_t style = kDefaultHighlightStyle;
    if (models && highlightStyleOverride != 0) {
        style = kOverrideHighlightStyle;
    } else if (models && kind != kHighlightKindNone) {
        style = kind;
    } else if (!highlight.PulseRunning()) {
        if (shown.highlightColour[3] > 0.0f) ClearHighlight(shown);
        return;
    }
    // Flag189 turns the effect down to nothing instead of skipping it, so the fade state keeps
    // advancing. An override ignores the flag.
    const float factor =
        activeType != nullptr && highlightStyleOverride == 0 && NoHoverHighlight(*activeType) ? 0.0f : 1.0f;
    const HighlightStyle& chosen = GetHighlightStyle(style);
    // Refreshing the hover frame at each update makes this mode behave as if the object were
    // hovered all the time.
    if (chosen.mode == kHighlightKeptHovered) highlight.hoverFrame = frame;
    UpdateHighlightFade(highlight, scene->Highlight(), frame, kTickSeconds);
    HighlightOutput out;
    if (ComputeHighlightColour(chosen, highlight, scene->Highlight(), out, factor)) {
        shown.SetHighlight(out.colour, out.width);
    } else if (shown.highlightColour[3] > 0.0f) {
        ClearHighlight(shown);
    }
}

// The per-frame step. Variant changes come first because tilt, highlight, animation and sound all
// read the types and the model they leave behind. Nothing happens before the first definition or
// while the object is hidden.
void LocEntity::Update(uint64_t /*clock*/, int32_t tick, const Matrix4x4& worldTransform)
{
    if (baseType == nullptr || hidden != 0) return;
    // 2: the variant as the variables stand now.
    if (baseType->transformIds.Empty()) {
        shownType = activeType;
    } else {
        std::shared_ptr<LocType> now;
        const ArchiveStatus* status = baseType->ResolveTransform(now, variables, definitions);
        if (status == ArchiveStatus::Missing || (status == ArchiveStatus::Ready && now == nullptr)) {
            // The variables now select no variant, so the object is taken down once; the test
            // keeps this from repeating each frame. The tile operation goes back to add, so a
            // later variant is counted again, and an id of -1 makes that variant count as a
            // change.
            if (shownTypeId != -1 || activeType != nullptr) {
                OnRemove();
                pendingTileOp = kTileOpAdd;
                activeType.reset();
                shownTypeId = -1;
                noFadeIn = 1;
            }
            return;
        }
        if (status == ArchiveStatus::Ready && now != nullptr) {
            const bool changed = now->Id() != shownTypeId;
            const bool firstModel = model.result == nullptr && buildJob == nullptr && HasModels(*now);
            shownType = now;
            // A new variant, or a known one whose model was dropped, starts a rebuild. The former
            // model stays on display until the job is done, and noFadeIn makes the swap happen
            // without a fade. A pending answer changes nothing.
            if (changed || firstModel) {
                rebuildModel = 1;
                activeType = now;
                shownTypeId = now->Id();
                noFadeIn = 1;
                RequestRebuild();
            }
        }
    }
    // 3: the ground tilt, which the model is drawn with.
    if (hasTilt != 0) {
        // Rows are axes here, so the left factor applies first: the model is tilted about its own
        // origin and then placed in the world. Render uses the stored product, so Update has to
        // run before it.
        tiltedTransform = tiltMatrix * worldTransform;
        useTiltedTransform = 1;
    } else {
        useTiltedTransform = 0;
    }
    // 4: the square's environment, then the highlight of the displayed model.
    if (model.result != nullptr) ApplySquareEnvironment(*model.result);
    if (Model* shown = DisplayedModel()) {
        if (scene != nullptr && scene->Highlight().Enabled()) {
            UpdateHighlight(*shown, tick);
        } else {
            // With highlighting switched off the colour is cleared too, otherwise the last one
            // would stay on the model.
            ClearHighlight(*shown);
        }
    }
    // 5: the component.
    if (modelComponent != nullptr) {
        EntityModelComponent& c = *modelComponent;
        const int32_t idle = SingleAnimation(activeType.get()) != -1 ? SingleAnimation(activeType.get())
                                                                      : SingleAnimation(baseType.get());
        // A requested animation that still waits for KeepComponent holds back the ambient one,
        // which would otherwise take the base layer for a moment. The draw is kept in a local
        // because it is tested twice.
        const int32_t ambient = requestedAnimation == -1 ? ChooseAmbientAnimation() : -1;
        SequenceLayer& primary = c.PrimaryLayer();
        SequenceLayer& base = c.BaseLayer();
        // Refills a layer after its sequence has ended. A layer that plays or awaits something is
        // left alone, so this does not restart running animations.
        if (!primary.current.HasStateOrId() && !primary.pending.HasStateOrId() && idle != -1) {
            primary.pending.state.reset();
            primary.pending.sequenceId = idle;
            primary.pending.yieldsToBase = 0;
            primary.pending.wrapToStart = 1;
        }
        if (!base.current.HasStateOrId() && !base.pending.HasStateOrId() && ambient != -1 && ambient != idle) {
            ResetRequest(base.pending, ambient, base.pending.delay, 0);
        }
        // Tested after the refill, so it holds when neither an idle nor an ambient animation
        // exists. The old pose is then dropped.
        if (!primary.current.HasStateOrId() && !primary.pending.HasStateOrId() && !base.current.HasStateOrId() &&
            !base.pending.HasStateOrId()) {
            c.ClearAnimationState();
        }
        // The layers advance first and the pose is taken from them after, so the model shows this
        // tick and not the one before.
        c.Update(ClientCycle(), tick, false, 0);
        c.PoseDisplayedModel(tick);
    }
    // 6: the model goes to the frame's list for the render.
    if (model.result != nullptr) FrameCharacterModels().push_back(model.result);
    // 7, 8: sounds.
    UpdateAmbientSound();
    PlayRandomSound(tick);
    // Stored after the random sound step, which needs the previous value to work out the time that
    // has passed.
    lastTickTime = tick;
}

bool LocEntity::UpdateSounds()
{
    UpdateAmbientSound();
    return SoundManager::Instance() != nullptr;
}

// Projects the node's box to the screen and lists the object as pickable. The rectangle is stored
// with its on-screen flag even when it lies outside, so readers must check the flag.
void LocEntity::UpdateScreenBounds(RenderView* view, const Matrix4x4& /*worldTransform*/)
{
    if (view == nullptr || node == nullptr || !IsVisible() || shownType == nullptr || shownType->interactive != 1) {
        return;
    }
    BoxProjection projected;
    const bool onScreen = ProjectBoxToScreenRect(projected, view->desc.camera.projection,
                                                 view->desc.camera.viewProjection, view->width, view->height,
                                                 node->GetWorldBounds());
    screenRect = {projected.bottomX, projected.bottomY, projected.topX, projected.topY, projected.radius, onScreen};
    if (!onScreen) return;
    std::shared_ptr<LocEntityBase> self = selfRef.lock();
    // Objects on other levels than the view's current one are not listed, nor are those without a
    // selfRef, since the list needs shared ownership.
    if (self != nullptr && level == view->currentLevel) view->pickables.push_back(std::move(self));
}

namespace {

// A uniform value in [low, high] from the 31-bit draw.
int32_t UniformBetween(int32_t low, int32_t high)
{
    // An empty or reversed range gives low, which also avoids a zero divisor. For 0 to 2 the draw
    // is taken modulo 3, giving 0, 1 or 2.
    if (high <= low) return low;
    return low + int32_t(uint32_t(Draw()) % uint32_t(high - low + 1));
}

}  // namespace

// Keeps one looping voice running for the active type. It can be called repeatedly: a voice with
// the right id is left playing, and a new one is requested when there is none.
void LocEntity::UpdateAmbientSound()
{
    if (SoundManager::Instance() == nullptr) return;
    SoundEmitter::UpdateSounds();
    const LocSoundSettings* sound = activeType != nullptr ? activeType->sound.get() : nullptr;
    if (sound == nullptr || sound->soundId < 0) {
        StopSound(kAmbientSoundKind, kAmbientFadeSeconds);
        return;
    }
    for (std::shared_ptr<SoundVoice>& voice : voices) {
        if (voice == nullptr || voice->id != sound->soundId || voice->soundType != kAmbientSoundKind) continue;
        // The manager's distance step keeps the voice's volume; 0 once the listener is out of range.
        const bool audible = voice->gain * voice->currentVolume > 0.0f;
        const bool looping = voice->loops != 0;
        const bool settling = voice->state == SoundVoice::kStateStarting || voice->state == SoundVoice::kStateFading;
        // A looping voice that is starting or fading may be at volume 0 for a moment, so silence
        // does not end it then. Otherwise a silent voice is stopped and handed back, and a new one
        // is requested at the next call at the earliest.
        if (!audible && !(looping && settling)) {
            voice->state = SoundVoice::kStateStopped;
            HandBack(voice);
        }
        return;
    }
    // Reached when no voice matches, for example after a variant change with another sound. The
    // former ambient voice fades out while the new one starts.
    StopSound(kAmbientSoundKind, kAmbientFadeSeconds);
    SoundRequest request;
    request.id = sound->soundId;
    request.volume = sound->volume;
    // Full volume within the second distance, silent from the radius on.
    request.rangeType = 1;
    request.innerRange = sound->secondDistance;
    request.range = sound->radius;
    request.loops = -1;
    request.bus = kAmbientSoundPriority;
    request.soundType = kAmbientSoundKind;
    request.level = level;
    request.rate = UniformBetween(sound->rateMin, sound->rateMax);
    request.position = GetSoundPosition();
    PlaySound(request);
}

void LocEntity::PlayRandomSound(int32_t tick)
{
    // A last tick of 0 means that there is no earlier update to measure from. With a delay of 50
    // and ticks 100 and 120, 30 are left.
    if (lastTickTime != 0) soundDelay -= tick - lastTickTime;
    if (soundDelay > 0) return;
    const LocSoundSettings* sound = activeType != nullptr ? activeType->sound.get() : nullptr;
    if (sound == nullptr || sound->soundList.Empty()) return;
    for (const std::shared_ptr<SoundVoice>& voice : voices) {
        // While an earlier sound is loading no second one is requested. The delay stays at or
        // below 0, so the sound is due as soon as the loading ends.
        if (voice != nullptr && voice->state == SoundVoice::kStateLoading) return;
    }
    SoundRequest request;
    // The list is known not to be empty, so the upper bound is at least 0 and the index stays
    // inside it.
    request.id = sound->soundList[size_t(UniformBetween(0, int32_t(sound->soundList.Count()) - 1))];
    request.volume = sound->volume;
    request.innerRange = sound->secondDistance;
    // The radius is added to the inner distance here, whereas the ambient sound uses it alone:
    // with distances 2 and 5 this sound reaches 7 and the ambient one 5.
    request.range = sound->secondDistance + sound->radius;
    request.loops = 0;
    request.rangeType = RandomSoundRangeType(*sound);
    request.bus = kRandomSoundPriority;
    request.soundType = kRandomSoundKind;
    request.level = level;
    request.rate = UniformBetween(sound->rateMin, sound->rateMax);
    request.position = GetSoundPosition();
    PlaySound(request);
    // The new delay replaces what is left of the old one, so time spent waiting for a loading
    // sound is not made up for.
    soundDelay = UniformBetween(sound->intervalMin, sound->intervalMax);
}

int32_t LocEntity::TileFlagsAt(int32_t onLevel, int32_t x, int32_t z) const
{
    // A square has 64 tiles a side, so tile 130 lies in square 130 >> 6 = 2 at local tile 130 & 63
    // = 2. Negative tiles are rejected before the shift.
    const SquareGround* square = scene != nullptr && x >= 0 && z >= 0 ? scene->SquareAtGrid(x >> 6, z >> 6) : nullptr;
    if (square == nullptr) return 0;
    const int32_t flags = square->GetTileFlags(onLevel, x & 63, z & 63);
    // -1 has all bits set and would pass each flag test of the callers, so an unavailable tile is
    // turned into one without flags.
    return flags == -1 ? 0 : flags;
}

// Decides whether the object is cut away with roofs and upper levels. With an active hidden area
// the tile stamps decide for pass 4 and the level limit is not consulted; in other cases the limit
// and the support level do.
bool LocEntity::PassesRoofAndLevelCulling(const RenderViewDesc& view, bool shadowPasses) const
{
    if (scene == nullptr) return true;
    const uint32_t mask = view.passMask;
    const HiddenTileArea& area = scene->hiddenArea;
    if ((mask & (1u << 4)) != 0 && area.active) {
        if (area.markedTiles > 0 && scene->IsTileHidden(level, tileX, tileZ)) {
            // Flag 8 on the tile exempts the object from the hiding.
            return (TileFlagsAt(level, tileX, tileZ) & 0x8) != 0;
        }
        // A wall over several tiles goes as soon as one of its tiles is hidden, because it is one
        // model and cannot be cut in part.
        if ((shape == kShapeWall || shape == kShapeWallCorner) && GetSizeX() * GetSizeZ() > 1 && area.markedTiles > 0) {
            for (int32_t dz = 0; dz < GetSizeZ(); ++dz) {
                for (int32_t dx = 0; dx < GetSizeX(); ++dx) {
                    if (scene->IsTileHidden(level, tileX + dx, tileZ + dz)) return false;
                }
            }
        }
        return true;
    }
    if (supportLevel == -1) return true;
    int32_t limit = scene->visibleLevelLimit;
    // Passes 0, 1, 2 and 5 do not follow the level shown in the main view. They use the limit of
    // pass 5 if the view has that pass in its mask, else 4, which hides no level.
    if (shadowPasses || (mask & ((1u << 2) | (1u << 5))) != 0) {
        const RenderPass* levelPass = (mask & (1u << 5)) != 0 ? view.FindPass(5) : nullptr;
        limit = levelPass != nullptr ? levelPass->LevelLimit() : 4;
    }
    // What stands below the limit stays whole: with limit 1, an object on level 2 supported by
    // level 0 is drawn, while one supported by level 1 goes on to the flag test.
    if (level <= limit || supportLevel < limit) return true;
    // Above the limit: drawn only where every tile of its square carries flag 8.
    const int32_t side = GetSizeX();
    for (int32_t dz = 0; dz < side; ++dz) {
        for (int32_t dx = 0; dx < side; ++dx) {
            if ((TileFlagsAt(level, tileX + dx, tileZ + dz) & 0x8) == 0) return false;
        }
    }
    return true;
}

// Filters by pass and level, then hands the model its transform and draws it. The bits of the pass
// mask select which rules apply.
void LocEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& /*worldTransform*/,
                       RenderViewDesc& view, EffectBlockSet& effects)
{
    if (!IsVisible()) return;
    const uint32_t mask = view.passMask;
    if ((mask & (1u << 2)) != 0) {
        if (groundVariantFlag != 0 || shape == kShapeGroundDecoration) return;
        if (nearbyQueryDone == 0 && scene != nullptr) {
            // The scene's answer is kept once it is final, so the search does not run again each
            // frame. Until then nearFlaggedScenery holds the latest provisional answer.
            nearbyQueryDone = scene->FindNearbyFlaggedLoc(*this) ? 1 : 0;
        }
        if (!nearFlaggedScenery) return;
    }
    const bool shadowPasses = (mask & 0x3u) != 0;
    if (shadowPasses) {
        if (shape == kShapeGroundDecoration || !CastsIntoPassesZeroAndOne(*activeType)) return;
    }
    if (!PassesRoofAndLevelCulling(view, shadowPasses)) return;
    if (node == nullptr) return;
    // A model tilted to the ground's slope is drawn with the tilt over the node's matrix.
    const Matrix4x4& placed = useTiltedTransform != 0 ? tiltedTransform : node->GetWorldTransform();
    // Without a posed model from the component the static one is drawn; IsVisible has made sure
    // that it exists.
    if (modelComponent == nullptr || modelComponent->DisplayedModel() == nullptr) {
        model.result->SetWorldTransform(placed);
        model.result->Render(slots, renderer, view, effects, nullptr);
        return;
    }
    // Ground bounds and transform have to reach the component before its Render, which would
    // otherwise draw with those of the last frame.
    modelComponent->SetGroundBounds(node->GetWorldPosition(), GetSizeX(), GetSizeZ());
    modelComponent->SetTransform(placed, ClientCycle());
    modelComponent->Render(slots, renderer, view, effects, nullptr);
}

}  // namespace mrv
