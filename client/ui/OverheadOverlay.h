// What is drawn above the characters in the world view: their overhead chat texts, bars, head
// icons and value marks, and the overlay icons of NPCs with the 18 x 18 hover squares through
// which the option menu offers those NPCs. Drawn through the 2-D batch after the world render
// of a world-view component; the icons are placed once per tick. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/InlineList.h"
#include "core/math/Matrix.h"
#include "storage/TextureKeep.h"

namespace mrv {

class Batch2D;
class CharacterEntity;
class DefinitionManager;
class Font;
class FontRegistry;
class MapVarDefinitions;
class MouseCapture;
class NpcEntity;
class NpcEntityList;
class OverheadBarType;
class OverheadMarkerType;
class PlayerUpdateDecoder;
class SceneRenderer;
class SpriteGlyphMap;
class SpriteSetCache;
class TextRenderer;
class VarDomain;
struct ClientDefaults;
struct OverheadIcon;
struct TextureEntry;

// The option menu's side of a hovered NPC icon.
class INpcOptionEntries {
public:
    virtual void AddNpcEntries(NpcEntity& npc) = 0;

protected:
    ~INpcOptionEntries() = default;
};

// What the overlay reaches of the client; any may be null (that part is left out).
struct OverheadOverlayServices {
    Batch2D* batch = nullptr;
    TextRenderer* text = nullptr;
    FontRegistry* fonts = nullptr;
    // Default font slots 0 (value marks, the line height) and 2 (chat).
    SpriteSetCache* sprites = nullptr;
    // The overlay icons' textures.
    SceneRenderer* renderer = nullptr;
    // The bars' and value marks' sprites.
    ITextureManager* textures = nullptr;
    DefinitionManager* definitions = nullptr;
    // The variables the value marks' variant tables read.
    VarDomain* variables = nullptr;
    MapVarDefinitions* variableDefinitions = nullptr;
    MouseCapture* mouse = nullptr;
    const SpriteGlyphMap* glyphs = nullptr;
    NpcEntityList* npcs = nullptr;
    PlayerUpdateDecoder* players = nullptr;
    INpcOptionEntries* menu = nullptr;
    std::function<int32_t()> tick;
    std::function<bool()> chatEffects;
};

class OverheadOverlay {
public:
    struct TextBox {
        int32_t left = 0, top = 0, width = 0, height = 0;
    };
    struct NpcIconEntry {
        std::weak_ptr<OverheadIcon> icon;
        int32_t tile = 0;
        bool stacked = false;
    };
    struct Viewport {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    // One sprite frame of a bar or value mark as drawn: its page texture and rectangle.
    struct Frame {
        const TextureEntry* entry = nullptr;
        int32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
        bool Ready() const { return entry != nullptr; }
    };
    struct ValueMarkPlacement {
        float anchorX = 0.0f, anchorY = 0.0f;
        int32_t x = 0, y = 0;
        int32_t cursor = 0;
        int32_t remaining = 0;
        int32_t travelX = 0, travelY = 0;
        int32_t alpha = 255;
        uint32_t colour = 0xFFFFFFFFu;
    };
    struct ValueMarkLayout {
        std::shared_ptr<OverheadMarkerType> definition;
        int32_t fontId = -1;
        std::shared_ptr<Font> font;
        Frame start, fill, lead, end;
        std::string text;
        int32_t textWidth = 0;
        int32_t fillCount = 0;
        int32_t startX = 0, leadX = 0, endX = 0, fillX = 0, partY = 0, textX = 0, textY = 0;
    };

    static constexpr size_t kInlineBoxes = 100;
    static constexpr size_t kInlineIcons = 256;
    static constexpr int32_t kIconSide = 18;
    static constexpr int32_t kIconCell = 20;
    static constexpr uint32_t kIconBacking = 0xFFFF00FFu;

    explicit OverheadOverlay(OverheadOverlayServices services);
    virtual ~OverheadOverlay() = default;
    OverheadOverlay(const OverheadOverlay&) = delete;
    OverheadOverlay& operator=(const OverheadOverlay&) = delete;

    // Once per frame per world view, after the world render into rect.
    void Draw(int32_t x, int32_t y, int32_t width, int32_t height);
    // Once per tick from the interface update.
    void UpdateNpcIcons();

    OverheadOverlayServices& Services() { return m_services; }
    bool enabled = true;

    // The per-character steps (public for the walks' callables and the tests).
    void DrawPlayer(CharacterEntity& player);
    void DrawNpc(NpcEntity& npc);
    void PlaceNpcIcon(NpcEntity& npc);
    bool ProjectAnchor(CharacterEntity& character);

    int32_t LineHeight() const { return m_lineHeight; }
    int32_t AnchorX() const { return m_anchorX; }
    int32_t AnchorY() const { return m_anchorY; }
    const std::vector<NpcIconEntry>& NpcIcons() const { return m_npcIcons; }
    const Viewport& CurrentViewport() const { return m_viewport; }
    // The chat texts the last Draw placed (the others were dropped or had nothing to show).
    size_t PlacedTextCount() const { return m_placedTexts; }

protected:
    // Records by id once the definitions are ready; tests hand in decoded ones.
    virtual std::shared_ptr<OverheadMarkerType> ValueMarkDefinition(int32_t type) const;
    // The default value-mark slot offsets, from the object defaults.
    virtual const ClientDefaults* ObjectDefaults() const;
    // The bars' and value marks' sprites through their records' sprite caches.
    virtual TextureKeepHandle BarSprite(OverheadBarType& bar, int32_t spriteId) const;
    virtual TextureKeepHandle ValueMarkSprite(OverheadMarkerType& mark, int32_t spriteId) const;

private:
    void DrawCharacter(CharacterEntity& character);
    void DrawChatText(CharacterEntity& character, int32_t tick);
    void DrawBars(CharacterEntity& character, int32_t tick);
    void DrawHeadIcons(CharacterEntity& character);
    void DrawValueMarks(CharacterEntity& character, int32_t tick);
    bool LoadValueMark(ValueMarkLayout& layout, int32_t type) const;
    void LayoutValueMark(ValueMarkPlacement& placement, ValueMarkLayout& layout, int32_t value);
    void DrawValueMark(const ValueMarkPlacement& placement, const ValueMarkLayout& layout);
    void DrawNpcIcons();
    void MeasureLineHeight();
    // The point above the character projected into the viewport; false when it is not visible.
    bool Project(CharacterEntity& character, float height, float& outX, float& outY) const;
    std::shared_ptr<Font> DefaultFont(int32_t slot) const;
    Frame FrameOf(const TextureKeepHandle& handle) const;
    void DrawFrame(const Frame& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, bool opaque);
    int32_t Tick() const { return m_services.tick ? m_services.tick() : 0; }
    // The tile's count, entered with 0 when absent.
    int32_t& TileIconCount(int32_t tile);

    OverheadOverlayServices m_services;
    bool m_hasViewport = false;
    std::function<void(NpcEntity&)> m_drawNpc;
    std::function<void(NpcEntity&)> m_placeNpcIcon;
    std::function<void(CharacterEntity&)> m_drawPlayer;
    bool m_anchorValid = false;
    int32_t m_anchorX = 0;
    int32_t m_anchorY = 0;
    Viewport m_viewport;
    int32_t m_lineHeight = -1;
    std::vector<TextBox> m_textBoxes;
    size_t m_placedTexts = 0;
    // Icons placed per packed tile this tick; a short flat list, searched in place.
    struct TileCount {
        int32_t tile = 0;
        int32_t count = 0;
    };
    std::vector<TileCount> m_tileIconCounts;
    std::vector<NpcIconEntry> m_npcIcons;
};

}  // namespace mrv
