// The server's path lines: eight slots, each a chain of tiles from a start point through a list
// of points, drawn with one model along the tiles on the ground.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/IClientModule.h"
#include "client/scene/entities/SceneEntity.h"
#include "core/container/InlineList.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class EntityWorld;
class Model;
class PacketT;
class SceneNode;

// What the path lines reach of the world. The application wires the player record, the world
// manager's current scene, its map squares and the model archive behind it.
class IPathLineWorld {
public:
    virtual ~IPathLineWorld() = default;
    // The local player's entity; null while it has none.
    virtual SceneEntity* LocalPlayerEntity() = 0;
    // The current scene and its root node; empty / null while there is none.
    virtual std::shared_ptr<EntityWorld> CurrentScene() = 0;
    virtual SceneNode* SceneRoot() = 0;
    // The flag byte of an absolute tile on a level of its map square; -1 outside the squares.
    virtual int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) = 0;
    // The ground height in world units; empty while the square's heights are pending.
    virtual std::optional<int32_t> GetPathGroundHeight(int32_t level, int32_t worldX, int32_t worldZ) = 0;
    // The built model of a model id, without waiting; empty while the device is absent or lost,
    // the model services are down or the archive has not answered Ready (asked again next tick).
    virtual std::shared_ptr<Model> LoadModel(int32_t modelId) = 0;
};

class TilePathMarkerEntity;

// A tile of a path (world units of the tile centre). x, height and z stay in this order: the
// tile's marker reads them through one pointer.
struct PathLinePoint {
    // The marker's node, null until the marker is made.
    SceneNode* node = nullptr;
    float x = 0.0f;
    // 0 or below until the ground answers.
    float height = -1.0f;
    float z = 0.0f;
    std::shared_ptr<TilePathMarkerEntity> marker;
    TilePathMarkerEntity* markerEntity = nullptr;
};

// One copy of the path's model on a tile, at the tile's height plus the module's offset.
class TilePathMarkerEntity final : public SceneEntity {
public:
    // pointPosition: the point's x, height, z; heightOffset: the module's.
    TilePathMarkerEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, const Model& pathModel,
                         const float* pointPosition, const float* heightOffset);
    ~TilePathMarkerEntity() override;

    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    bool IsVisible() const override { return model != nullptr; }
    void OnRemove() override {}
    // Whether a view draws path markers: its pass mask holds the main geometry pass and no
    // shadow or reflection pass.
    static bool DrawsIn(const RenderViewDesc& view);

    std::shared_ptr<Model> model;
    const float* pointPosition;
    const float* heightOffset;
};

// The fixed pool of the path markers (the heap once its 128 blocks are in use).
SharedObjectPool<TilePathMarkerEntity>& MinorEntityPool();

// A path over tiles: a copy of one model on every tile, made once the tiles' heights are known.
class TilePathEntity final : public SceneEntity {
public:
    static constexpr size_t kInlinePoints = 128;

    TilePathEntity(IPathLineWorld* owner, SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level,
                   const float* heightOffset);
    ~TilePathEntity() override;

    // Asks for the model while the entity has none.
    void LoadModel(IPathLineWorld& world);
    // Takes every point's node out of its parent, drops the points' markers and the points.
    void ClearPoints();

    // Asks the heights still open, then puts a marker on every tile once there is a model.
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Drops the model and takes the node out of its parent.
    void OnRemove() override;
    bool IsVisible() const override { return heightsKnown; }

    IPathLineWorld* owner;
    int32_t modelId = -1;
    const float* heightOffset = nullptr;
    InlineList<PathLinePoint, kInlinePoints> points;
    std::shared_ptr<Model> model;
    bool heightsKnown = false;
    bool markersMade = false;
};

// An absolute tile of a path as the packet gives it.
struct PathTile {
    int32_t x = 0;
    int32_t z = 0;
    friend bool operator==(const PathTile&, const PathTile&) = default;
};

enum class PathSetResult {
    Set,
    // No local player entity or no current scene: nothing of the packet after the model id
    // was read; the packet is offered again.
    NotRun,
    // The points were cut short: nothing changed.
    Failed,
};

class PathLineModule final : public IClientModule {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kInlineReadPoints = 64;
    // The 2-byte model id that removes the slot's path.
    static constexpr int32_t kNoModel = 0x7FFF;

    explicit PathLineModule(IPathLineWorld* world) : m_world(world) {}
    ~PathLineModule() override;
    PathLineModule(const PathLineModule&) = delete;
    PathLineModule& operator=(const PathLineModule&) = delete;

    // Reads the count, the two bases and the points after the model id, then sets slot's
    // path. Everything is read before anything changes. slot must be 0 to 7.
    PathSetResult SetPath(PacketT& in, int32_t slot, int32_t modelId);
    // Sets slot's path through absolute points (the first is the start, not drawn).
    PathSetResult SetPathPoints(int32_t slot, int32_t modelId, const PathTile* tiles, size_t count);
    void ClearSlot(int32_t slot);
    // The world tick: every path without a model asks for it.
    void LoadModels();
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    TilePathEntity* Path(int32_t slot) const { return m_paths[size_t(slot)].get(); }
    // Added to every path marker's height (the world view's wave).
    float& HeightOffset() { return m_heightOffset; }

    // Reads a path packet's model id: 2 bytes (top bit clear) or 4 (top bit set, then
    // cleared). Empty when cut; kNoModel in the 2-byte form means none.
    static std::optional<int32_t> ReadModelId(PacketT& in);

private:
    IPathLineWorld* m_world;
    std::array<std::unique_ptr<TilePathEntity>, kSlots> m_paths;
    float m_heightOffset = 0.0f;
};

}  // namespace mrv
