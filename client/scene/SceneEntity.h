// The entity kinds the lists here hold, over the entity base.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetRequestHandle.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

class AssetWorkerPool;
class DefinitionManager;
class Model;
class ObjType;

// The process-wide player that stands in for the local player while none is known: node-less,
// on level 0 at the origin.
class PlaceholderEntity {
public:
    static const std::shared_ptr<PlayerEntity>& Get();
};

// One item stack lying in a pile. A copy (the drawn list holds copies) shares the model, its
// job and the instance with the entry it was copied from.
struct ItemStackEntry {
    ItemStackEntry() = default;
    ItemStackEntry(int32_t id, int32_t amount) : itemId(id), quantity(amount) {}

    int32_t itemId = -1;
    int32_t quantity = 0;
    // The built model of the item's stack variant, or its pending build.
    AssetRequestHandle model;
    // The pooled copy of the built model that is drawn; null until made.
    std::shared_ptr<Model> instance;
    // The drawn model's world matrix; its last row is the position.
    Matrix4x4 transform = Matrix4x4::Zero();
};

// The value a pile orders its entries by: the object's value, times quantity + 1 for an object
// of stack mode 1. The product wraps in 32 bits (done unsigned, so the wrap is defined).
int32_t ItemStackValue(const ObjType& object, int32_t quantity);

// The items lying on one tile: every entry ordered by value, and the at most three drawn.
class ItemStackEntity : public SceneEntity, public std::enable_shared_from_this<ItemStackEntity> {
public:
    // The object record of an item id, or null while it is not available.
    using ObjectSource = std::function<ObjType*(int32_t)>;

    ItemStackEntity()
    {
        kind = kEntityItemStack;
        level = 0;
        highlight.hoverFrame = 0;
        Reserve();
    }
    // A pile on level at world (x, z) (the tile's corner), its node placed there.
    ItemStackEntity(SceneNode* pileNode, std::shared_ptr<EntityWorld> pileScene, DefinitionManager* pileDefinitions,
                    int32_t pileLevel, int32_t x, int32_t z);
    ~ItemStackEntity() override;

    std::weak_ptr<ItemStackEntity> selfRef;
    // The ground height at the tile centre of the last placement; -1 forces a new one.
    float groundHeight = -1.0f;
    std::vector<ItemStackEntry> entries;
    std::vector<ItemStackEntry> drawn;
    DefinitionManager* definitions = nullptr;
    // Answers instead of definitions when set.
    ObjectSource objects;
    // Cleared by every change of the entries; set once sorted with the last entry's object known.
    bool sorted = false;
    bool placed = false;
    EntityHighlightState highlight;

    // The object record of an item id: through objects, else definitions while they are ready.
    ObjType* ObjectOf(int32_t itemId) const;
    // Entries without an object first, then falling value.
    bool CompareEntries(const ItemStackEntry& a, const ItemStackEntry& b) const;

    const ItemStackEntry* Find(int32_t itemId) const { return FindEntry(itemId); }
    const ItemStackEntry* FindEntry(int32_t itemId) const
    {
        for (const ItemStackEntry& e : entries)
            if (e.itemId == itemId) return &e;
        return nullptr;
    }
    // Appends an entry (never merged with one of the same id), clears the order flag and sorts.
    void AddEntry(int32_t itemId, int32_t quantity);
    // Removes the first entry with the item id, keeping the order of the others, and reselects
    // the drawn entries; false when there is none.
    bool RemoveItem(int32_t itemId);
    // Every entry of the id and old quantity takes the new one; the pile re-sorts on its tick.
    void ChangeQuantity(int32_t itemId, int32_t oldQuantity, int32_t newQuantity);
    bool IsEmpty() const { return entries.empty(); }

    void SortEntries();
    // drawn = the first entry, the first later one of another id, and the last of a third id.
    void SelectDrawnEntries();
    void PlaceOnGround();
    // Once per logic tick for a pile inside the list's bounds: sort, attach, place, request the
    // drawn models (renderer and workers may be null: no requests then) and, once every drawn
    // model is there, their outline for the tick.
    void Tick(SceneRenderer* renderer, AssetWorkerPool* workers, int32_t tick);

    void RebuildModels() override { SelectDrawnEntries(); }
    void ReleaseModels() override { drawn.clear(); }
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Draws the placed drawn models, last first, each at its own matrix; none in the special passes.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    // The node's bounds become the drawn models' box; the screen rectangle and circle, and the pick
    // list on the view's level.
    void UpdateScreenBounds(RenderView* view, const Matrix4x4& worldTransform) override;
    // Whether an entry at that world position is cut away on the pile's level.
    bool IsEntryHidden(const Vector3& position) const;
    void OnRemove() override;
    void SetHighlight(bool on) override;
    bool HasHighlight() const override;
    void OnMenuEntryInvoked(int32_t frame) override { highlight.StartPulse(frame); }
    void OnHovered(int32_t frame) override { highlight.hoverFrame = frame; }
    // Under the cursor's pick ray: the hover lasts while the piles' style keeps entities hovered
    // (or fades them by distance with the world's switch on).
    void OnPickCandidate(int32_t frame, bool force, float distanceSquared) override;
    bool IsVisible() const override;

    // The highlight style every pile draws its outline with.
    static constexpr int32_t kHighlightStyle = 6;
    // The seconds one Tick advances the outline's fade by (a logic tick).
    static constexpr float kTickSeconds = 0.02f;

private:
    // The outline of the tick onto every drawn model.
    void UpdateHighlight(int32_t tick);
    // The environment of the map square under the model's position, as the scenery takes it.
    void ApplySquareEnvironment(Model& target, const Matrix4x4& transform) const;

    void Reserve()
    {
        entries.reserve(64);
        drawn.reserve(4);
    }
};

}  // namespace mrv
