// The server's target markers: eight slots, each a marker hanging over an NPC, a player or a
// tile and, optionally, an arrow standing at the local player that turns toward the target.
// A packet writes a request into a slot; the world tick makes the entities from it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/IClientModule.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

class EntityWorld;
class Model;
class NpcEntityList;
class PacketT;
class PlayerUpdateDecoder;
class SceneNode;
struct SpriteSet;
class TargetMarkerModule;

// What the markers reach of the world besides the NPC and player lists.
class ITargetMarkerWorld {
public:
    virtual ~ITargetMarkerWorld() = default;
    // The local player's entity (the local-player record's reference, else its player slot).
    virtual SceneEntity* LocalPlayerEntity() = 0;
    // The current scene; empty while there is none. Its entity root is the tile markers' parent.
    virtual std::shared_ptr<EntityWorld> CurrentScene() = 0;
    // The built model of a model id without waiting; empty until the archive answers Ready
    // with the device and the model services up.
    virtual std::shared_ptr<Model> LoadModel(int32_t modelId) = 0;
    // The sprite set the client keeps for the target icons; empty until it has loaded.
    virtual std::shared_ptr<SpriteSet> TargetIconSprites() { return nullptr; }
    // The tick count the icons blink by.
    virtual int32_t CurrentTick() { return 0; }
};

enum TargetKind : int32_t {
    kTargetNpc = 1,
    kTargetTile = 2,
    kTargetPlayer = 10,
};

struct TargetMarkerRequest {
    // 0 to 7 while pending; -1 none.
    int32_t slot = -1;
    int32_t targetType = 0;
    int32_t iconIndex = 0;
    // -1: no arrow.
    int32_t arrowModelId = -1;
    int32_t targetIndex = -1;
    int32_t blinkRate = -1;
    // -1: the local player's level.
    int32_t level = -1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t rangeTiles = -1;
};

// The blinking icon half of a target indicator, over an NPC, a player or a world position.
class TargetIconEntity final : public SceneEntity {
public:
    TargetIconEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, const TargetMarkerRequest& request,
                     int32_t level);
    ~TargetIconEntity() override;

    void Update(uint64_t, int32_t, const Matrix4x4&) override {}
    bool IsVisible() const override;
    // Views that DrawsIn accepts place the icon; once placed, views with the main geometry pass
    // draw it through the 2-D batch while it is shown (ShownAt) and its anchor is in view.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // Views without a shadow or reflection pass (passes 0 to 2 in the pass mask) and without
    // render flag 0x10.
    static bool DrawsIn(const RenderViewDesc& view);

    // NPC and player icons are placed as they are; a world-position icon once the ground under
    // (x, z) is known, at that height plus y. False while it waits for the ground.
    bool Place();
    // The blink and range rules at a tick: an NPC icon with a blink rate shows for the first
    // half of each cycle; a world-position icon for ticks 0..9 of every 20 and only while the
    // local player (null: none) is within its range on both axes. Player icons never blink.
    bool ShownAt(int32_t tick, const Vector3* localPlayer) const;
    // The anchor in the world: the node's position, raised by the parent entity's height for
    // NPC and player icons.
    Vector3 Anchor() const;

    TargetMarkerModule* owner = nullptr;
    int32_t targetType;
    int32_t iconIndex;
    // Blinks per 1000 seconds; 0 is steady.
    int32_t blinkRate;
    int32_t targetIndex;
    // World position; y is the height above the ground.
    float x, y, z;
    int32_t rangeTiles;
    bool placed = false;
    // The image at iconIndex of the target icons' sprite set, once drawn.
    TextureHandle iconImage;
};

// The arrow half: a model at the local player that turns towards the target.
class TargetArrowEntity final : public SceneEntity {
public:
    TargetArrowEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, const TargetMarkerRequest& request,
                      int32_t level);
    ~TargetArrowEntity() override;

    // Drops the model and takes the node out of its parent.
    void OnRemove() override;
    bool IsVisible() const override { return model != nullptr; }
    // The model follows the node, tilted to the ground under its footprint.
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Views that DrawsIn accepts draw the model while InDrawRange.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // Views without a shadow or reflection pass (passes 0 to 2 in the pass mask).
    static bool DrawsIn(const RenderViewDesc& view);
    // An NPC or player target that exists and is at least 600 units away in the ground plane;
    // a world position within rangeTiles tiles on both axes (-1: any distance).
    bool InDrawRange() const;

    TargetMarkerModule* owner = nullptr;
    int32_t targetType;
    int32_t modelId;
    std::shared_ptr<Model> model;
    int32_t targetIndex;
    float x, y, z;
    // -1: no limit.
    int32_t rangeTiles;
};

// A marker packet read whole before anything changes: the slot to clear and, unless the kind
// is 0, the request to write.
struct TargetMarkerPlan {
    int32_t slot = 0;
    bool hasRequest = false;
    TargetMarkerRequest request;
};

class TargetMarkerModule final : public IClientModule {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr size_t kPacketSize = 14;

    TargetMarkerModule(ITargetMarkerWorld* world, NpcEntityList* npcs, PlayerUpdateDecoder* players)
        : m_world(world), m_npcs(npcs), m_players(players)
    {
    }
    ~TargetMarkerModule() override;
    TargetMarkerModule(const TargetMarkerModule&) = delete;
    TargetMarkerModule& operator=(const TargetMarkerModule&) = delete;

    // Writes request slot with the values and slot = slot; returns slot (-1 for a slot outside
    // 0 to 7, nothing written).
    int32_t SetRequest(int32_t slot, const TargetMarkerRequest& values);
    void ClearSlot(int32_t slot);
    // Reads the 14-byte marker packet into plan; false when it is cut.
    static bool ReadPacket(PacketT& in, TargetMarkerPlan& plan);
    // Clears the plan's slot, then writes its request.
    void Apply(const TargetMarkerPlan& plan);

    // The world tick's marker steps: arrow models, arrow aims, pending requests, attachment.
    void Tick();
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    void LoadModel(TargetArrowEntity& arrow);
    void AimAtTarget(TargetArrowEntity& arrow);
    void AttachToTarget(TargetIconEntity& marker);

    const TargetMarkerRequest& Request(int32_t slot) const { return m_requests[size_t(slot)]; }
    TargetIconEntity* Marker(int32_t slot) const { return m_markers[size_t(slot)].get(); }
    TargetArrowEntity* Arrow(int32_t slot) const { return m_arrows[size_t(slot)].get(); }

    // The scene node of the target of kind and index; null when absent.
    SceneNode* TargetNode(int32_t kind, int32_t index) const;
    SceneEntity* LocalPlayerEntity() const { return m_world != nullptr ? m_world->LocalPlayerEntity() : nullptr; }
    ITargetMarkerWorld* World() const { return m_world; }

private:
    void CreateFromRequest(int32_t slot, SceneEntity& player);

    ITargetMarkerWorld* m_world;
    NpcEntityList* m_npcs;
    PlayerUpdateDecoder* m_players;
    std::array<std::unique_ptr<TargetIconEntity>, kSlots> m_markers;
    std::array<std::unique_ptr<TargetArrowEntity>, kSlots> m_arrows;
    std::array<TargetMarkerRequest, kSlots> m_requests;
};

}  // namespace mrv
