#include "client/scene/world/PathLineModule.h"

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "core/container/Packet.h"

namespace mrv {

namespace {

// The tile flag that lifts a path point onto the level above.
constexpr int32_t kBridgeTileFlag = 0x2;
constexpr int32_t kTileUnits = 512;
// The render-piece flag of a path line's model.
constexpr int32_t kPathPieceFlag = 0x04;

float TileCentre(int32_t tile)
{
    return float(tile * kTileUnits + kTileUnits / 2);
}

int32_t StepToward(int32_t from, int32_t to)
{
    return from < to ? from + 1 : from > to ? from - 1 : from;
}

}  // namespace

PathLineEntity::PathLineEntity(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t l, uint64_t* shared)
    : SceneEntity(n, std::move(s), kEntityTilePath, l), sharedValue(shared)
{
}

PathLineEntity::~PathLineEntity()
{
    ClearPoints();
}

void PathLineEntity::ClearPoints()
{
    for (PathLinePoint& point : points) {
        if (point.node == nullptr) continue;
        if (SceneNode* parent = point.node->GetParent()) parent->RemoveChild(point.node);
        point.node->MarkDirty(kNodeParentChanged);
        // Nothing else holds a point's node.
        if (SceneNodeRegistry::Exists()) delete point.node;
        point.node = nullptr;
    }
    points.Clear();
}

void PathLineEntity::LoadModel(IPathLineWorld& world)
{
    if (model) return;
    pointsReady = false;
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

    std::unique_ptr<PathLineEntity>& held = m_paths[size_t(slot)];
    if (!held || held->node == nullptr || held->node->GetParent() == nullptr) {
        auto* node = new SceneNode(8);
        root->AddChild(node);
        auto entity = std::make_unique<PathLineEntity>(node, scene, player->level, &m_shared);
        node->SetOwner(entity.get());
        held = std::move(entity);
    }
    PathLineEntity& path = *held;
    path.ClearPoints();
    if (path.modelId != modelId) {
        path.model.reset();
        path.modelId = modelId;
    }
    path.pointsReady = true;

    if (count > 0) {
        PathTile c = tiles[0];
        for (size_t i = 1; i < count; ++i) {
            const PathTile t = tiles[i];
            while (!(c == t)) {
                c.x = StepToward(c.x, t.x);
                c.z = StepToward(c.z, t.z);
                PathLinePoint point;
                point.x = TileCentre(c.x);
                point.z = TileCentre(c.z);
                int32_t level = path.level;
                const int32_t flags = m_world->GetTileFlags(1, c.x, c.z);
                if (flags != -1 && (flags & kBridgeTileFlag) != 0) ++level;
                const std::optional<int32_t> height =
                    m_world->GetPathGroundHeight(level, c.x * kTileUnits + kTileUnits / 2, c.z * kTileUnits + kTileUnits / 2);
                if (height) {
                    point.height = *height;
                } else {
                    path.pointsReady = false;
                }
                path.points.PushBack(std::move(point));
            }
        }
    }
    path.LoadModel(*m_world);
    return PathSetResult::Set;
}

void PathLineModule::ClearSlot(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    std::unique_ptr<PathLineEntity>& held = m_paths[size_t(slot)];
    if (!held) return;
    held->OnRemove();
    held.reset();
}

void PathLineModule::LoadModels()
{
    if (m_world == nullptr) return;
    for (std::unique_ptr<PathLineEntity>& path : m_paths)
        if (path) path->LoadModel(*m_world);
}

void PathLineModule::OnMainStateChange(int32_t, int32_t)
{
    for (int32_t i = 0; i < kSlots; ++i) ClearSlot(i);
}

}  // namespace mrv
