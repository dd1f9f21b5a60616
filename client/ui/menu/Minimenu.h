// The option menu: the options the world and the hovered components offer under the mouse,
// filed every tick into entries and groups; the default entry a plain click runs, the box the
// open click shows with its sub-menus, and the chosen entry run through its action's handler.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/IClientModule.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/menu/MinimenuAction.h"
#include "client/ui/menu/MinimenuEntry.h"
#include "client/ui/menu/MinimenuStyle.h"
#include "core/math/Vector.h"

namespace mrv {

class ClientApp;
class Component;
class Font;
class IMenuHost;
class InterfaceManager;
class RequirementDefinitions;
class ParamMap;
class SceneEntity;
class WorldScene;
struct Vector3;

class Minimenu final : public IClientModule, public IInterfaceMenu {
public:
    static constexpr size_t kMaxEntries = 500;
    static constexpr size_t kListRoom = 48;
    static constexpr int32_t kSpriteCacheCapacity = 20;
    static constexpr uint64_t kSpriteMaxAge = 199;
    // Title height without a font.
    static constexpr int32_t kNoFontTitle = 37;
    static constexpr int32_t kBoxPadding = 18;
    static constexpr int32_t kSubBoxPadding = 8;
    static constexpr int32_t kCloseMargin = 10;
    static constexpr int32_t kLobbyReturnState = 40;

    // Sets the handlers of all 63 descriptors; the host is where the menu reaches the client
    // (null: a menu that reaches nothing).
    explicit Minimenu(ClientApp* client, IMenuHost* host = nullptr);
    ~Minimenu() override;
    Minimenu(const Minimenu&) = delete;
    Minimenu& operator=(const Minimenu&) = delete;

    ClientApp* App() const { return m_client; }
    IMenuHost* Host() const { return m_host; }
    void SetHost(IMenuHost* host) { m_host = host; }

    // Reloads the texts in the client's language, remakes Cancel and clears everything.
    void OnMainStateChange(int32_t oldState, int32_t newState) override;

    // Lifecycle.
    void Clear(bool all);
    void Clear() override { Clear(false); }
    std::shared_ptr<MinimenuEntry> CreateEntry();
    void SelectStyle(bool useScriptStyle);
    void ResetScriptStyle();
    // The texture of a sprite; valid until the next cache change.
    const TextureHandle& GetSprite(int32_t spriteId);
    void ClearSpriteCache();
    void AgeSpriteCache();
    size_t SpriteCacheSize() const { return m_spriteMap.size(); }
    bool SpriteCached(int32_t spriteId) const { return m_spriteMap.count(spriteId) != 0; }

    // Filing.
    void AddEntry(const std::string& verb, const std::string& target, int32_t cursor, MinimenuAction& action,
                  const std::shared_ptr<SceneEntity>& owner, int32_t arg0, int32_t arg1, int32_t arg2, int32_t arg3,
                  bool hoverHighlight, bool trailingIcon, int32_t groupKey, bool ungrouped, bool keep,
                  const std::vector<int32_t>* spriteIds, bool secondary, int32_t priority);
    size_t InsertEntry(std::shared_ptr<MinimenuEntry> entry, bool keep, bool secondary);
    int32_t GetCursor();
    void RemoveInterfaceEntries(int32_t interfaceId) override;
    bool HasComponentEntry(int32_t packedId, int32_t childIndex);
    void RefileKeptEntries() override;

    // Component options.
    void AddComponentEntries(const ComponentSlot& slot) override;
    void AddComponentEntries(const std::shared_ptr<Component>& component);
    std::string GetComponentOpText(const Component& component, int32_t n) const;
    // The cursor of option n when it is offered (-1 else), and the target verb when the
    // component's settings target anything (empty else).
    static int32_t GetOpCursor(const InterfaceManager* interfaces, const Component& component, int32_t n);
    static std::string GetTargetVerb(const InterfaceManager* interfaces, const Component& component);
    // The sprite ids of the quests, in list order, without the -1 ones.
    static void CollectSpriteIds(RequirementDefinitions& definitions, std::span<const int32_t> questIds,
                                 std::vector<int32_t>& out);

    // The world under the mouse (mouse and size in the world view's pixels): the ground entry,
    // then the options of the picked entities, farthest first; all kept. A view without area
    // files nothing.
    void AddSceneEntries(int32_t mouseX, int32_t mouseY, int32_t width, int32_t height) override;
    // The ray parameter (0..1) of the first ground hit of the segment, or -1; depth 4 at the top.
    float IntersectGround(WorldScene& scene, const Vector3& start, const Vector3& end, int32_t depth);
    // One character's options, at most once per stamp; NPC entries take the secondary flag.
    void AddNpcEntries(const std::shared_ptr<SceneEntity>& npc, bool secondary, int32_t stamp);
    void AddPlayerEntries(const std::shared_ptr<SceneEntity>& player, int32_t stamp);
    void AddNpcOption(const std::shared_ptr<SceneEntity>& npc, int32_t index, int32_t cursor, const std::string& target,
                      const std::string& verb, bool late, const std::vector<int32_t>* spriteIds, bool secondary,
                      int32_t priority);
    void AddWalkHereEntry(int32_t tileX, int32_t tileZ, int32_t source) override;
    void AddMinimapTileEntry(int32_t tileX, int32_t tileZ) override;
    void AddStackEntries(const std::shared_ptr<SceneEntity>& stack);
    void AddLocEntries(const std::shared_ptr<SceneEntity>& loc);
    // The colour tag of a combat level difference (the local player's minus the other's).
    static std::string LevelColour(int32_t difference);
    // The NPC's options (secondary, this tick's stamp) when it stands on the local player's level
    // of the current world scene.
    void AddNpcEntriesOnLevel(const std::shared_ptr<SceneEntity>& npc);
    // True when this tick's secondary list already holds an entry of owner (the world view files
    // an NPC's kept entries again in the later ticks of a frame).
    bool HasSecondaryEntriesOf(const SceneEntity* owner) const;
    const Vector3& GroundProbe() const { return m_groundProbe; }

    // The tick and the box.
    void Build();
    void Open(float x, float y);
    void Close(bool flag);
    void InvokeEntry(const std::shared_ptr<MinimenuEntry>& entry, float x, float y);
    void RunPendingAction(float x, float y) override;
    std::string ComposeEntryText(const MinimenuEntry& entry) const;
    void ComposePlainEntryText(const MinimenuEntry& entry, std::string& out) const;
    int32_t EntryWidth(const MinimenuEntry& entry, const Font& font);
    // The room a ready sprite takes in a row: its offset, width and trailing space; 0 otherwise.
    static int32_t SpriteAdvance(const TextureHandle& texture);
    void GetHoverText(std::string& out) override;
    // Sets the world's menu-open flag and marks the default entry's owner as used.
    void NotifyOpened();
    // The client's tick value the entity hooks are stamped with.
    int32_t TickStamp() const;

    bool IsOpen() const override { return m_open != 0; }
    bool IsScriptDriven() const override { return m_scriptDriven != 0; }
    // An open menu is closed first, with its close trigger.
    void SetScriptDriven(bool driven);
    bool IsGrouped() const { return m_grouped != 0; }
    void SetFaceHereMode(bool on) { m_faceHereMode = on; }
    void SetGroupThreshold(int32_t threshold) { m_groupThreshold = threshold; }
    void SetSkipClick() { m_skipClick = 1; }

    // The server-set player options and the index of the attack option.
    struct TableEntry {
        std::string text;
        int32_t number = -1;
        bool flag = false;
    };
    static constexpr size_t kTableEntries = 8;
    std::array<TableEntry, kTableEntries>& Table() { return m_playerOps; }
    int32_t TableIndex() const { return m_attackPlayerOp; }
    void SetTableIndex(int32_t index) { m_attackPlayerOp = index; }
    // The first active player whose display name has the bytes of name, null for none.
    std::shared_ptr<SceneEntity> FindPlayerByName(const std::string& name, int32_t& index) const;
    // Every option's text emptied, number -1, flag cleared; the index -1.
    void ResetTable();
    // The tracked index re-checked after slot changed: a tracked slot whose text no longer
    // equals the attack text is dropped (-1); with none tracked, a slot with that text is taken.
    void UpdateAttackPlayerOp(size_t slot);
    bool FaceHereMode() const { return m_faceHereMode != 0; }

    // The localised texts of the current language.
    struct Texts {
        const char* chooseOption = "";
        const char* faceHere = "";
        const char* cancel = "";
        const char* separator = "";
        const char* moreOptions = "";
        const char* continueText = "";
        const char* level = "";
        const char* self = "";
        const char* attack = "";
        const char* examine = "";
        const char* skill = "";
        const char* walkHere = "";
    };
    static Texts TextsOf(int32_t language);
    const Texts& CurrentTexts() const { return m_texts; }
    const std::string& WalkHereText() const { return m_walkHereText; }
    // The walk entry's verb and cursor (-1: the default) for the ground under the mouse; the
    // server's walk option packet sets both.
    std::string m_walkHereText;
    int32_t m_walkHereCursor = -1;

    using EntryList = std::vector<std::shared_ptr<MinimenuEntry>>;
    // The groups of one key, sorted by their target texts (byte-wise).
    using GroupTable = std::vector<std::shared_ptr<MinimenuGroup>>;
    static constexpr size_t kKeptGroupTables = 64;

    const EntryList& Entries() const { return m_entries; }
    const EntryList& SecondaryEntries() const { return m_secondaryEntries; }
    const EntryList& KeptEntries() const { return m_keptEntries; }
    const EntryList& KeptSecondaryEntries() const { return m_keptSecondaryEntries; }
    const std::vector<std::shared_ptr<MinimenuGroup>>& GroupOrder() const { return m_groupOrder; }
    const std::shared_ptr<MinimenuEntry>& CancelEntry() const { return m_cancelEntry; }
    const std::shared_ptr<MinimenuEntry>& DefaultEntry() const { return m_defaultEntry; }
    const std::shared_ptr<MinimenuEntry>& TopEntry() const { return m_topEntry; }
    const std::shared_ptr<MinimenuEntry>& SecondEntry() const { return m_secondEntry; }
    const std::shared_ptr<MinimenuGroup>& OpenGroup() const { return m_openGroup; }
    int32_t PendingAction() const { return m_pendingAction; }
    using Box = MenuRect;
    const Box& MainBox() const { return m_box; }
    const Box& SubBox() const { return m_subBox; }
    int32_t CrossKind() const { return m_crossKind; }
    int32_t CrossX() const { return m_crossX; }
    int32_t CrossY() const { return m_crossY; }
    int32_t CrossTicks() const { return m_crossTicks; }
    MinimenuStyle* Style() const { return m_style; }
    MinimenuStyle* DefaultStyle() const { return m_defaultStyle.get(); }
    MinimenuStyle* ScriptStyle() const { return m_scriptStyle.get(); }

    MinimenuAction* const* PlayerActions() const { return m_playerActions.data(); }
    MinimenuAction* const* GroundItemActions() const { return m_groundItemActions.data(); }
    MinimenuAction* const* LocActions() const { return m_locActions.data(); }

    // Each rendered frame, after the interfaces: the click cross, then the open box (not while
    // script-driven) in the current style.
    void Draw();
    // The cross frame of the animation's tick at the click, fading when the settings say so;
    // the cross ends once half the set's frames have shown.
    void DrawClickCross();

    // The click cross an action shows (0 none, 1 first, 2 second); Face here and Use on a tile
    // set it in their handlers too.
    void ShowCross(int32_t kind);

    // The scripts' face. An entry address (row, sub): row -1 counts the script entries from
    // the end (sub 0 the last); a row from 0 counts the script groups from the end and sub is
    // the place in that group's list. A bad address gives no entry.
    std::shared_ptr<MinimenuEntry> FindScriptEntry(int32_t row, int32_t sub) const;
    // The entry count and the target text of a script group; false for a bad row.
    bool GetEntryText(int32_t row, int32_t& count, std::string& text) const;
    // The entry's subject kind (0 reads 5), its verb with its target and extra text joined by
    // single spaces, and its cursor; false, with the outputs untouched, for a bad address.
    bool GetEntryDetails(int32_t row, int32_t sub, int32_t& kind, std::string& text, int32_t& cursor) const;
    // Runs the addressed entry as if clicked at (x, y); false for a bad address. Action 25
    // ignores this tick's click conditions.
    bool InvokeScriptEntry(int32_t row, int32_t sub, float x, float y);
    // Whether the menu holds an entry of the component (child -1: the component itself).
    bool HasEntryFor(int32_t packedId, int32_t childIndex) { return HasComponentEntry(packedId, childIndex); }
    // The menu shown: the script's while script-driven, else the box.
    bool IsShown() const override { return m_scriptDriven ? m_scriptMenuOpen != 0 : m_open != 0; }
    // The default (second) entry while the interface manager is in target mode, else none.
    std::shared_ptr<MinimenuEntry> GetTargetDefaultEntry() const;
    std::shared_ptr<MinimenuEntry> GetTargetSecondEntry() const;
    // Loads the frame sprites of a framed style into it.
    void RequestSprites(FramedMinimenuStyle& style);
    // A new default script style; the built-in style becomes the active one.
    void RestoreBuiltInStyle();
    // Player option n (1..10) on the first active player whose name is name (same bytes), as
    // the option's entry sends it; nothing for another n or no such player.
    void SendPlayerOptionByName(int32_t n, const std::string& name);
    // The target mode's use on the player called name, when the target mask allows that player
    // (bit value 8 other players, 16 the local player).
    void UseOnPlayerByName(const std::string& name);

private:
    friend struct MinimenuHandlers;

    // Title and row heights of the current style (title 37 without a font id).
    int32_t TitleHeight() const;
    int32_t RowHeight() const;
    // The mouse position: the pending event's or the current one.
    void MousePosition(float& x, float& y) const;
    // A click condition (entry 1..5 of the input conditions); no when absent.
    bool TestCondition(int32_t index, bool withEvent) const;
    bool Busy() const;
    void OpenSubMenu(const std::shared_ptr<MinimenuGroup>& group, int32_t row, const Font& font);
    // Build's order of the main list: late, ordinary, then target entries.
    void OrderEntries();
    static bool Contains(const Box& box, float x, float y, int32_t margin);
    // Row i of a box whose top is y, or -1 (the title band, or past the rows).
    int32_t RowAt(const Box& box, float y, size_t rows) const;

    ClientApp* m_client;
    IMenuHost* m_host;
    Texts m_texts;
    uint8_t m_open = 0;
    uint8_t m_grouped = 0;
    uint8_t m_faceHereMode = 0;
    std::shared_ptr<MinimenuGroup> m_openGroup;
    std::shared_ptr<MinimenuEntry> m_cancelEntry;
    EntryList m_entries;
    EntryList m_secondaryEntries;
    EntryList m_keptEntries;
    EntryList m_keptSecondaryEntries;
    EntryList m_ordinaryBuffer;
    EntryList m_targetBuffer;
    EntryList m_savedEntries;
    std::vector<std::pair<int32_t, GroupTable>> m_groupTables;
    size_t m_lastGroupTable = 0;
    size_t m_lastGroupSlot = 0;
    std::vector<std::shared_ptr<MinimenuGroup>> m_groupOrder;
    int32_t m_groupThreshold = -1;
    Box m_box;
    Box m_subBox;
    std::shared_ptr<MinimenuEntry> m_defaultEntry;
    std::shared_ptr<MinimenuEntry> m_topEntry;
    std::shared_ptr<MinimenuEntry> m_secondEntry;
    uint8_t m_scriptDriven = 0;
    EntryList m_scriptEntries;
    std::vector<std::shared_ptr<MinimenuGroup>> m_scriptGroups;
    uint8_t m_scriptMenuOpen = 0;
    uint8_t m_skipClick = 0;
    int32_t m_pendingAction = 0;
    std::shared_ptr<MinimenuEntry> m_pendingEntry;
    int32_t m_crossKind = 0;
    int32_t m_crossX = 0;
    int32_t m_crossY = 0;
    int32_t m_crossTicks = 0;
    float m_clickX = 0.0f;
    float m_clickY = 0.0f;
    std::unique_ptr<MinimenuStyle> m_defaultStyle;
    std::unique_ptr<MinimenuStyle> m_scriptStyle;
    MinimenuStyle* m_style = nullptr;
    std::array<MinimenuAction*, 20> m_playerActions{};
    std::array<MinimenuAction*, 6> m_groundItemActions{};
    std::array<MinimenuAction*, 6> m_locActions{};
    std::array<TableEntry, kTableEntries> m_playerOps;
    int32_t m_attackPlayerOp = -1;
    std::string m_faceHereText;
    int32_t m_faceHereCursor = -1;
    // The attack and examine verbs of the language the priorities were last derived in.
    int32_t m_priorityLanguage = -1;
    std::string_view m_attackText;
    std::string_view m_examineText;

    // The sprite cache: least recently used first.
    struct SpriteNode {
        int32_t id;
        TextureHandle texture;
        int32_t cost;
        uint64_t lastUse;
    };
    void EvictSprite(std::list<SpriteNode>::iterator node);

    // The scene pass's helpers: a character's first visit under a stamp, the quest sprites of
    // a quest list, the target parameter test of a definition's parameters, the cursor of options
    // without one, and the characters standing on the clicked one's tiles.
    bool StampCharacter(const SceneEntity& character, int32_t stamp, bool secondary = false);
    void QuestSprites(std::span<const int32_t> questIds, std::vector<int32_t>& out) const;
    bool PassesTargetParam(const ParamMap* params) const;
    int32_t SceneEntryCursor() const;
    void AddCoLocatedCharacters(const std::shared_ptr<SceneEntity>& clicked, int32_t stamp);
    Vector3 m_groundProbe;
    // The characters visited under the current stamp: by the scene pass, and apart from it by
    // the secondary filing, so that neither refuses the other's characters.
    std::unordered_set<const SceneEntity*> m_stamps;
    int32_t m_stampValue = 0;
    std::unordered_set<const SceneEntity*> m_secondaryStamps;
    int32_t m_secondaryStampValue = 0;
    std::list<SpriteNode> m_spriteList;
    std::unordered_map<int64_t, std::list<SpriteNode>::iterator> m_spriteMap;
    int32_t m_spriteCacheCapacity = kSpriteCacheCapacity;
    int32_t m_spriteCacheBudget = kSpriteCacheCapacity;
    uint64_t m_spriteCacheTick = 0;
};

}  // namespace mrv
