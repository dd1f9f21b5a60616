// What the option menu reaches of the client around it: language and main state, the tick's
// input, the screen, fonts and sprites, the game defaults, the connections, the local player,
// the walk destination and its markers, the scripts and the console. The client application
// implements it; every answer has a neutral default for a client that lacks the part.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/config/records/TaggedCondition.h"
#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class Font;
class IScriptRunner;
class InterfaceManager;
class KeyedValueStore;
class MarkerEntityList;
class Batch2D;
class ObjType;
class TextRenderer;
struct SpriteSet;
class RequirementDefinitions;
class WorldScene;
class SceneEntity;
class ServerConnection;
struct ClientDefaults;
struct TaggedValueDefaults;

// Where the local player was last sent: world units (1/512 tile) and a flag byte.
struct WalkDestination {
    int32_t x = 0;
    int32_t z = 0;
    uint8_t flag = 0;
};

// Modifier key bits of the tick.
enum MenuModifier : int32_t { kModifierShift = 1, kModifierOption = 2, kModifierControl = 4, kModifierCommand = 8 };

// The console's copyable teleport line for a tile: "tele level,square x,square z,x,z".
std::string TeleCommandText(int32_t level, int32_t x, int32_t z);

class IMenuHost {
public:
    virtual int32_t MainState() const { return 0; }
    // Column of the localised texts: 0 English, 1 German, 2 French, 3 Portuguese, 6 Spanish.
    virtual int32_t LanguageIndex() const { return 0; }
    // The game client's tick stamp.
    virtual int32_t TickStamp() const { return 0; }
    virtual int32_t ModifierKeys() const { return 0; }
    virtual InterfaceManager* Interfaces() const { return nullptr; }

    // The first unread mouse event's button, click count and position in interface units;
    // false when none is pending.
    virtual bool PendingMouseEvent(int32_t& /*button*/, int32_t& /*count*/, float& /*x*/, float& /*y*/) const { return false; }
    // The current mouse position in interface units.
    virtual void MousePosition(float& x, float& y) const { x = y = 0.0f; }
    // The main context's size in interface units, rounded half away from zero.
    virtual void ScreenSize(int32_t& width, int32_t& height) const { width = height = 0; }

    // The click conditions and what they are tested against.
    virtual const TaggedValueDefaults* InputConditions() const { return nullptr; }
    virtual std::span<const ConditionEntry> PendingKeys() const { return {}; }
    virtual void InputState(ConditionContext& context) const { (void)context; }
    // The object defaults (the open-always flag).
    virtual const ClientDefaults* ObjectDefaults() const { return nullptr; }
    // The game variable of client code 5 is set.
    virtual bool SelectOpensMenu() const { return false; }
    // The world map's drag state (above 0 while it drags).
    virtual int32_t WorldMapDragState() const { return 0; }

    // The client's default menu font id (-1 none) and the font of an id (null for none).
    virtual int32_t DefaultMenuFont() const { return -1; }
    virtual std::shared_ptr<Font> GetFont(int32_t /*fontId*/) const { return nullptr; }
    // The texture of a sprite id (the empty handle when there is none).
    virtual TextureHandle GetSpriteTexture(int32_t /*spriteId*/) const { return nullptr; }
    // The first frame's width of the trailing-icon sprite set; -1 while it is not loaded.
    virtual int32_t TrailingIconWidth() const { return -1; }
    // The trailing-icon sprite set's first frame (empty while it is not loaded).
    virtual TextureHandle TrailingIconTexture() const { return nullptr; }
    // The sprite ids of an object's quest list, -1 ones left out.
    virtual void ObjectQuestSprites(int32_t objectId, std::vector<int32_t>& out) const { (void)objectId; out.clear(); }
    // The default int of a parameter; false when it has no definition.
    virtual bool ParamDefault(int32_t paramId, int32_t& value) const { (void)paramId; value = 0; return false; }

    virtual std::shared_ptr<ServerConnection> WorldConnection() const { return nullptr; }
    virtual std::shared_ptr<ServerConnection> LobbyConnection() const { return nullptr; }
    virtual std::shared_ptr<ServerConnection> FallbackConnection() const { return nullptr; }

    // The local player record: index (-1 none), rights level, its entity (the record's own,
    // else the player list's slot at the index; null for none).
    virtual int32_t LocalPlayerIndex() const { return -1; }
    virtual int32_t RightsLevel() const { return 0; }
    virtual std::shared_ptr<SceneEntity> LocalPlayerEntity() const { return nullptr; }
    // The entity of the player list slot (null when empty).
    virtual std::shared_ptr<SceneEntity> PlayerEntity(int32_t index) const { (void)index; return nullptr; }
    // The indexes of the active player slots, in list order.
    virtual void ActivePlayerIndices(std::vector<int32_t>& out) const { out.clear(); }

    // The scene pass's world: the world manager's current scene (null for none), the NPCs of the
    // NPC list (active ones, in list order), the pick setting a script keeps, the server-set
    // attack-option modes (0..3) for NPCs and players, object records and the quest records.
    virtual WorldScene* CurrentWorldScene() const { return nullptr; }
    virtual void ActiveNpcs(std::vector<std::shared_ptr<SceneEntity>>& out) const { out.clear(); }
    virtual int32_t PickSetting() const { return 0; }
    virtual int32_t NpcAttackMode() const { return 0; }
    virtual int32_t PlayerAttackMode() const { return 0; }
    virtual std::shared_ptr<ObjType> ObjectType(int32_t /*objectId*/) const { return nullptr; }
    virtual RequirementDefinitions* Requirements() const { return nullptr; }
    // The object defaults' name colour (0xRRGGBB) for members objects and for the others.
    virtual int32_t ObjectNameColour(bool members) const { (void)members; return 0xFFFFFF; }

    // What the menu draws with: the renderer's 2-D batch and text renderer (null: nothing is
    // drawn), and the click cross's sprite set (id -1: the registry's default one; null while
    // it is not loaded).
    virtual Batch2D* MenuBatch() const { return nullptr; }
    virtual TextRenderer* MenuTextRenderer() const { return nullptr; }
    virtual std::shared_ptr<SpriteSet> CrossSpriteSet(int32_t id) const { (void)id; return nullptr; }

    // Records where the local player was sent (the minimap's destination flag shows it).
    virtual void SetDestination(const WalkDestination& destination) { (void)destination; }
    virtual KeyedValueStore* KeyedValues() const { return nullptr; }
    virtual MarkerEntityList* Markers() const { return nullptr; }
    // The frame clock in milliseconds (the markers' clock).
    virtual int64_t NowMs() const { return 0; }

    virtual IScriptRunner* Scripts() const { return nullptr; }
    // The developer console's teleport line for a level and a tile.
    virtual void PrintTeleCommand(int32_t level, int32_t x, int32_t z) { (void)level, (void)x, (void)z; }
    // The world manager's option-menu-open flag.
    virtual void SetOptionMenuOpen(bool open) { (void)open; }

protected:
    ~IMenuHost() = default;
};

}  // namespace mrv
