/*
 * Holds up to eight tile paths and draws a copy of a model on each tile they cross. A packet is
 * read into absolute tiles, the tiles are walked in single steps, and each step becomes a point of
 * the slot's entity. Model and ground heights may both be late: LoadModels asks again for the
 * model, and the entity's Update asks again for heights and then makes the markers. The markers
 * read their position straight out of the entity's points, so the points must stay in place until
 * ClearPoints has dropped the markers.
 */
#include "client/scene/world/PathLineModule.h"

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/assets/EntityPools.h"
#include "core/container/Packet.h"

namespace mrv {

namespace {

// The tile flag that lifts a path point onto the level above.
constexpr int32_t kBridgeTileFlag = 0x2;
constexpr int32_t kTileUnits = 512;
// The render-piece flag of a path line's model.
constexpr int32_t kPathPieceFlag = 0x04;
// Path markers draw in views with the main geometry pass (bit 4 of the pass mask) and without a
// shadow or reflection pass (bits 0 to 2).
constexpr uint32_t kPathMarkerPassMask = 0x17;
constexpr uint32_t kPathMarkerPass = 0x10;

// World units of the middle of a tile: tile 3 gives 3 * 512 + 256 = 1792.
float TileCentre(int32_t tile)
{
    return float(tile * kTileUnits + kTileUnits / 2);
}

int32_t StepToward(int32_t from, int32_t to)
{
    return from < to ? from + 1 : from > to ? from - 1 : from;
}

// The ground height at a tile centre: on the path's level, one up where the tile carries
// the bridge flag on level 1; empty while the square's heights are pending.
std::optional<int32_t> TileGroundHeight(IPathLineWorld& world, int32_t pathLevel, int32_t tileX, int32_t tileZ)
{
    int32_t level = pathLevel;
    const int32_t flags = world.GetTileFlags(1, tileX, tileZ);
    // The -1 for a missing tile has all bits set and would pass the flag test, so it is ruled out
    // first.
    if (flags != -1 && (flags & kBridgeTileFlag) != 0) ++level;
    return world.GetPathGroundHeight(level, tileX * kTileUnits + kTileUnits / 2, tileZ * kTileUnits + kTileUnits / 2);
}

}  // namespace

SharedObjectPool<TilePathMarkerEntity>& MinorEntityPool()
{
    static SharedObjectPool<TilePathMarkerEntity> pool(kEntityPools[kMinorEntityPool].name,
                                                   kEntityPools[kMinorEntityPool].capacity);
    return pool;
}

// Both pointers are borrowed: position must lead to three floats in the order x, height, z, and
// both targets must outlive the marker.
TilePathMarkerEntity::TilePathMarkerEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t l,
                                           const Model& pathModel, const float* position, const float* offset)
    : SceneEntity(n, std::move(s), kEntityTilePathMarker, l),
      model(CreatePooledModelCopy(pathModel, ModelCopyMode::Shared)),
      pointPosition(position),
      heightOffset(offset)
{
}

TilePathMarkerEntity::~TilePathMarkerEntity()
{
    model.reset();
}

void TilePathMarkerEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (node == nullptr || pointPosition == nullptr) return;
    // Read afresh on each update, so a changed offset or a ground height that came late moves the
    // marker without rebuilding it.
    const float offset = heightOffset != nullptr ? *heightOffset : 0.0f;
    node->SetPosition({pointPosition[0], pointPosition[1] + offset, pointPosition[2]});
    node->MarkDirty(kNodePositionChanged);
    if (model == nullptr) return;
    model->SetWorldTransform(node->GetWorldTransform());
    Model::KeepAliveForFrame(model);
}

bool TilePathMarkerEntity::DrawsIn(const RenderViewDesc& view)
{
    // Bit 3 and the bits above 4 are ignored: 0x18 passes, while 0x11 fails because bit 0 is set.
    return (view.passMask & kPathMarkerPassMask) == kPathMarkerPass;
}

void TilePathMarkerEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&,
                                  RenderViewDesc& view, EffectBlockSet& effects)
{
    if (!IsVisible() || !DrawsIn(view)) return;
    model->Render(slots, renderer, view, effects, nullptr);
}

TilePathEntity::TilePathEntity(IPathLineWorld* o, SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t l,
                               const float* offset)
    : SceneEntity(n, std::move(s), kEntityTilePath, l), owner(o), heightOffset(offset)
{
}

TilePathEntity::~TilePathEntity()
{
    model.reset();
    ClearPoints();
}

void TilePathEntity::ClearPoints()
{
    for (PathLinePoint& point : points) {
        if (point.node != nullptr) {
            // The node leaves its parent while it still exists, as dropping the marker below takes
            // the node with it.
            if (SceneNode* parent = point.node->GetParent()) parent->RemoveChild(point.node);
            point.node->MarkDirty(kNodeParentChanged);
            // A point's node is its marker's, which deletes it; nothing else holds it.
            if (!point.marker && SceneNodeRegistry::Exists()) delete point.node;
            point.node = nullptr;
        }
        point.markerEntity = nullptr;
        point.marker.reset();
    }
    points.Clear();
}

void TilePathEntity::OnRemove()
{
    model.reset();
    if (node == nullptr) return;
    if (SceneNode* parent = node->GetParent()) parent->RemoveChild(node);
    node->MarkDirty(kNodeParentChanged);
}

void TilePathEntity::Update(uint64_t, int32_t, const Matrix4x4&)
{
    if (!heightsKnown && owner != nullptr) {
        bool all = true;
        for (PathLinePoint& point : points) {
            // Heights start at -1, and a value above zero counts as answered, so a repeated pass
            // asks only for the rest.
            if (point.height > 0.0f) continue;
            const std::optional<int32_t> height =
                TileGroundHeight(*owner, level, int32_t(point.x) / kTileUnits, int32_t(point.z) / kTileUnits);
            if (!height) {
                // One pending height ends the pass; the next update resumes with the points still
                // open.
                all = false;
                break;
            }
            point.height = float(*height);
        }
        heightsKnown = all;
    }
    if (markersMade || model == nullptr || node == nullptr) return;
    for (PathLinePoint& point : points) {
        if (point.marker) continue;
        // Leaves markersMade false, so the next update tries again.
        if (!scene) return;
        auto* markerNode = new SceneNode(0);
        // The marker keeps &point.x and reads x, height and z through it; adding points after this
        // could move the storage under it.
        std::shared_ptr<TilePathMarkerEntity> marker =
            MinorEntityPool().Create(markerNode, scene, level, *model, &point.x, heightOffset);
        markerNode->SetOwner(marker.get());
        node->AddChild(markerNode);
        markerNode->SetPosition({point.x, point.height, point.z});
        markerNode->MarkDirty(kNodePositionChanged);
        point.node = markerNode;
        point.markerEntity = marker.get();
        point.marker = std::move(marker);
    }
    markersMade = true;
}

void TilePathEntity::LoadModel(IPathLineWorld& world)
{
    if (model) return;
    heightsKnown = false;
    model = world.LoadModel(modelId);
    if (!model) return;
    for (PartHandle<ModelPiece>& piece : model->pieces)
        if (piece.object != nullptr) piece.object->flags |= kPathPieceFlag;
}

PathLineModule::~PathLineModule()
{
    // Last slot first, without their remove hooks.
    for (size_t i = m_paths.size(); i-- > 0;) m_paths[i].reset();
}

std::optional<int32_t> PathLineModule::ReadModelId(PacketT& in)
{
    if (in.Remaining() == 0) return std::nullopt;
    int32_t model = 0;
    // The top bit of the next byte picks the width. It is peeked without moving the position, so
    // the read that follows takes that byte too: 0x80010005 gives id 0x10005.
    if ((in.Data()[in.position] & 0x80) != 0) {
        model = int32_t(in.ReadU32() & 0x7FFFFFFFu);
    } else {
        model = in.ReadU16();
    }
    if (in.Failed()) return std::nullopt;
    return model;
}

PathSetResult PathLineModule::SetPath(PacketT& in, int32_t slot, int32_t modelId)
{
    if (slot < 0 || slot >= kSlots) return PathSetResult::Failed;
    // Checked before the first read, so a NotRun leaves the packet position where it was.
    if (m_world == nullptr || m_world->LocalPlayerEntity() == nullptr || !m_world->CurrentScene())
        return PathSetResult::NotRun;
    const int32_t count = in.ReadSignedSmart();
    const int32_t baseX = in.ReadU16();
    const int32_t baseZ = in.ReadU16();
    if (in.Failed()) return PathSetResult::Failed;
    // Two bytes a point: a count beyond what is left is a cut packet, found before anything
    // is stored.
    if (count > 0 && size_t(count) * 2 > in.Remaining()) return PathSetResult::Failed;
    InlineList<PathTile, kInlineReadPoints> tiles;
    for (int32_t i = 0; i < count; ++i) {
        // Both are signed offsets from the base, not from the previous point: base 3200 with -3
        // gives tile 3197.
        const int32_t dx = in.ReadI8();
        const int32_t dz = in.ReadI8();
        tiles.PushBack({baseX + dx, baseZ + dz});
    }
    if (in.Failed()) return PathSetResult::Failed;
    return SetPathPoints(slot, modelId, tiles.begin(), tiles.Size());
}

PathSetResult PathLineModule::SetPathPoints(int32_t slot, int32_t modelId, const PathTile* tiles, size_t count)
{
    if (slot < 0 || slot >= kSlots) return PathSetResult::Failed;
    if (m_world == nullptr) return PathSetResult::NotRun;
    SceneEntity* player = m_world->LocalPlayerEntity();
    std::shared_ptr<EntityWorld> scene = m_world->CurrentScene();
    SceneNode* root = m_world->SceneRoot();
    if (player == nullptr || !scene || root == nullptr) return PathSetResult::NotRun;

    std::unique_ptr<TilePathEntity>& held = m_paths[size_t(slot)];
    // An entity whose node has lost its parent is no longer in the scene tree, so a new one
    // replaces it; otherwise the entity and its node are reused.
    if (!held || held->node == nullptr || held->node->GetParent() == nullptr) {
        auto* node = new SceneNode(8);
        root->AddChild(node);
        auto entity = std::make_unique<TilePathEntity>(m_world, node, scene, player->level, &m_heightOffset);
        node->SetOwner(entity.get());
        held = std::move(entity);
    }
    TilePathEntity& path = *held;
    // Runs before new points are stored, because the old markers point into this list.
    path.ClearPoints();
    if (path.modelId != modelId) {
        path.model.reset();
        path.modelId = modelId;
    }
    path.heightsKnown = true;
    path.markersMade = false;

    if (count > 0) {
        PathTile c = tiles[0];
        for (size_t i = 1; i < count; ++i) {
            const PathTile t = tiles[i];
            // Steps diagonally until one axis matches, then straight: from (10, 10) to (13, 11) it
            // adds (11, 11), (12, 11) and (13, 11). The start tile gets no point, and a repeated
            // tile adds none.
            while (!(c == t)) {
                c.x = StepToward(c.x, t.x);
                c.z = StepToward(c.z, t.z);
                PathLinePoint point;
                point.x = TileCentre(c.x);
                point.z = TileCentre(c.z);
                const std::optional<int32_t> height = TileGroundHeight(*m_world, path.level, c.x, c.z);
                if (height) {
                    point.height = float(*height);
                } else {
                    path.heightsKnown = false;
                }
                path.points.PushBack(std::move(point));
            }
        }
    }
    // With a model in hand this returns at once and heightsKnown stands as set above; otherwise it
    // is cleared and Update settles it.
    path.LoadModel(*m_world);
    return PathSetResult::Set;
}

void PathLineModule::ClearSlot(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    std::unique_ptr<TilePathEntity>& held = m_paths[size_t(slot)];
    if (!held) return;
    // The node is detached while its entity still exists; the destructor then clears the points.
    held->OnRemove();
    held.reset();
}

void PathLineModule::LoadModels()
{
    if (m_world == nullptr) return;
    for (std::unique_ptr<TilePathEntity>& path : m_paths)
        if (path) path->LoadModel(*m_world);
}

void PathLineModule::OnMainStateChange(int32_t, int32_t)
{
    for (int32_t i = 0; i < kSlots; ++i) ClearSlot(i);
}

}  // namespace mrv
