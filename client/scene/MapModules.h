// The minimap and world-map modules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/IClientModule.h"

namespace mrv {

class ClientApp;
class MapElementType;
class MinimapRenderer;
class WorldMapView;

// An overlay dot: sprite frame, order key, world position.
struct MinimapDot {
    int32_t frame = 0;
    int32_t order = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class NpcEntity;
class NpcEntityList;
class PlayerEntity;
class TargetIconEntity;
struct MinimapPlayer;
struct MinimapSpriteFrame;

// How one NPC shows on the minimap: not at all, as a dot (element -1) or as an element icon.
struct MinimapNpcMark {
    bool shown = false;
    int32_t elementId = -1;
    float x = 0.0f;
    float z = 0.0f;
};

// The sprite sets the overlay draws with.
enum class MinimapSpriteSet { MapDots, DestinationFlag, MarkerIcons, MarkerArrows };
// The sprite-set cache slot each set is kept in: four slots in set order from slot 3.
constexpr int32_t MinimapSpriteSlot(MinimapSpriteSet set) { return 3 + static_cast<int32_t>(set); }

// What the overlay reads of the client: the ground items', NPCs' and players' lists, the target
// markers, the sprite sets and the keyed value of the destination flag. The application fills
// it; a member left empty gives nothing.
struct MinimapOverlaySources {
    // The logic tick counter.
    std::function<uint32_t()> tick;
    // The frame `index` of a sprite set; false while the set is not loaded.
    std::function<bool(MinimapSpriteSet, int32_t index, MinimapSpriteFrame&)> spriteFrame;
    // The world positions of the item piles on the level, in the list's order.
    std::function<void(int32_t level, std::vector<std::array<float, 3>>&)> groundItems;
    // The NPCs on the level that show, in list order.
    std::function<void(int32_t level, std::vector<MinimapNpcMark>&)> npcMarks;
    // The player entities of the active indexes, and the local player's (null: none).
    std::function<void(std::vector<PlayerEntity*>&)> players;
    std::function<PlayerEntity*()> localPlayer;
    // Whether a player shows as an NPC type whose player-dot flag is set.
    std::function<bool(const PlayerEntity&)> npcDot;
    // Whether the name is one of the client's name list.
    std::function<bool(const std::string&)> nameListed;
    // The marker of a slot (0 to 7), and whether a marker's NPC or player target exists.
    std::function<TargetIconEntity*(int32_t slot)> marker;
    std::function<bool(int32_t kind, int32_t index)> targetExists;
    // Drops the keyed value of kind 14, id 0 (the flag's).
    std::function<void()> dropFlagValue;
    // The defaults' anchor offsets of the flag sprite.
    std::array<float, 2> flagAnchor{0.0f, 0.0f};
};

class MinimapModule final : public IClientModule {
public:
    // Says how an NPC shows (its type's dot flags, level and element).
    using NpcMarker = std::function<MinimapNpcMark(const NpcEntity&)>;

    struct State {
        // 0 the minimap with the mouse, 1 without the mouse, 2 a plain fill; the server sets it.
        int32_t displayMode = 0;
        // The destination flag in world units; -1 for none.
        int32_t flagX = -1;
        int32_t flagZ = -1;
        // 0 when the option menu set the flag, 1 when the interface runtime did.
        uint8_t flagKind = 0;
        // The player as the overlay last saw it.
        int32_t playerLevel = -1;
        float player[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The zoom in force, handed to the renderer every frame, and the one the wheel asks for:
        // the interface update puts the request in force at the end of each tick, and hovering a
        // mouse-blocking component takes the request back.
        float zoom = 1.0f;
        float requestedZoom = 1.0f;
    };

    explicit MinimapModule(ClientApp* app) : m_app(app) {}
    // Mode 0, no flag; the attached renderer is reset.
    void OnMainStateChange(int32_t, int32_t) override;

    // The minimap component's renderer (not owned); null when there is none.
    void SetRenderer(MinimapRenderer* renderer) { m_renderer = renderer; }
    MinimapRenderer* Renderer() const { return m_renderer; }
    State& GetState() { return m_state; }
    std::vector<MinimapDot>& Dots() { return m_dots; }

    ClientApp* App() const { return m_app; }

    // The shown marks of the NPCs in view, in list order; an index without an NPC is passed
    // over, so one missing entry does not hide the NPCs after it.
    static void CollectNpcMarks(const NpcEntityList& npcs, const NpcMarker& marker, std::vector<MinimapNpcMark>& out);

    void SetOverlaySources(MinimapOverlaySources sources) { m_sources = std::move(sources); }
    const MinimapOverlaySources& OverlaySources() const { return m_sources; }
    // Draws into "mc" while the renderer composes it: item, NPC and player dots, the target
    // markers and the destination flag (removed once the local player stands within 511 units
    // of it on both axes).
    void DrawOverlay(MinimapRenderer& renderer, const MinimapPlayer& player);
    // A map-dot frame at the position.
    void DrawDot(int32_t frame, const std::array<float, 3>& position);
    // A marker's icon inside the visible rectangle, an edge arrow towards it outside; nothing in
    // ticks 11 to 19 of every 20 or when its NPC or player is gone.
    void DrawTargetMarker(const TargetIconEntity& marker);

private:
    ClientApp* m_app;
    State m_state;
    MinimapRenderer* m_renderer = nullptr;
    std::vector<MinimapDot> m_dots;
    MinimapOverlaySources m_sources;
    std::vector<std::array<float, 3>> m_items;
    std::vector<MinimapNpcMark> m_npcs;
    std::vector<PlayerEntity*> m_players;
};

// What the world map's element options reach beyond the scene: the element definitions, the
// option menu and the script triggers. The application provides it.
class IMapElementOptionHost {
public:
    // The element definition while the definitions are ready; null otherwise or when absent.
    virtual const MapElementType* ElementType(int32_t id) = 0;
    // Adds the map-element action of option `option` (1..5) for the element.
    virtual void AddElementOption(int32_t option, const std::string& verb, const std::string& target, int32_t id,
                                  int32_t category) = 0;
    // Runs trigger-table entry `trigger` with the element's id, its category and the pointer.
    virtual void RunElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y) = 0;

protected:
    ~IMapElementOptionHost() = default;
};

// Keeps the world map's view; each world-map component makes it anew (none before the first).
class WorldMapModule final : public IClientModule {
public:
    using ViewMaker = std::function<std::unique_ptr<WorldMapView>()>;
    // The trigger-table entries of the pointer entering, leaving and resting on an element.
    static constexpr int32_t kElementEnterTrigger = 15;
    static constexpr int32_t kElementLeaveTrigger = 16;
    static constexpr int32_t kElementHoverTrigger = 17;

    explicit WorldMapModule(ClientApp* app);
    ~WorldMapModule() override;
    void OnMainStateChange(int32_t, int32_t) override {}

    ClientApp* App() const { return m_app; }
    // What makes a view over the client's renderer, areas, definitions, store and fonts.
    void SetViewMaker(ViewMaker maker) { m_viewMaker = std::move(maker); }
    void SetOptionHost(IMapElementOptionHost* host) { m_optionHost = host; }
    // Replaces the view with a new one; null (and no view) without a maker.
    WorldMapView* CreateWorldMapView();
    // Resets the view with its fonts (nothing without a view).
    void ResetView();
    WorldMapView* View() const { return m_view.get(); }
    // Drag state 0, both pointer flags clear.
    void ClearPointerState();
    // Options and hover triggers of the view's elements under the pointer (x, y).
    void AddElementOptionsAt(int32_t x, int32_t y);

    // 0 none, 1 pressed, 2 dragging; the option menu leaves the world's entries out above 0.
    int32_t dragState = 0;
    uint8_t clickPending = 0;
    uint8_t clicked = 0;

private:
    ClientApp* m_app;
    ViewMaker m_viewMaker;
    IMapElementOptionHost* m_optionHost = nullptr;
    std::unique_ptr<WorldMapView> m_view;
};

}  // namespace mrv
