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

// A tile of a path line (world units of the tile centre).
struct PathLinePoint {
    SceneNode* node = nullptr;
    float x = 0.0f;
    int32_t height = -1;
    float z = 0.0f;
    std::shared_ptr<Model> instance;
    int32_t value = 0;
};

class PathLineEntity final : public SceneEntity {
public:
    static constexpr size_t kInlinePoints = 128;

    PathLineEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t level, uint64_t* sharedValue);
    ~PathLineEntity() override;

    // Asks for the model while the entity has none.
    void LoadModel(IPathLineWorld& world);
    // Takes every point's node out of its parent and drops the points.
    void ClearPoints();

    int32_t modelId = -1;
    uint64_t* sharedValue = nullptr;
    InlineList<PathLinePoint, kInlinePoints> points;
    std::shared_ptr<Model> model;
    bool pointsReady = false;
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

    PathLineEntity* Path(int32_t slot) const { return m_paths[size_t(slot)].get(); }
    uint64_t& SharedValue() { return m_shared; }

    // Reads a path packet's model id: 2 bytes (top bit clear) or 4 (top bit set, then
    // cleared). Empty when cut; kNoModel in the 2-byte form means none.
    static std::optional<int32_t> ReadModelId(PacketT& in);

private:
    IPathLineWorld* m_world;
    std::array<std::unique_ptr<PathLineEntity>, kSlots> m_paths;
    uint64_t m_shared = 0;
};

}  // namespace mrv
