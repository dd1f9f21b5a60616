// The two concrete characters: NpcEntity shows a server-controlled character whose looks, size,
// turn speed and head icons come from an NpcType (possibly a variant chosen by client
// variables); PlayerEntity shows a player. Both pick their outline style from the world's
// highlight rules and answer the pick priority of the menu walk. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/assets/AssetRequestHandle.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityHighlight.h"

namespace mrv {

struct PlayerAppearanceHost;

class ModelOverride;
class NpcType;
struct NpcBoundingBox;
struct OverheadIcon;
class VarDomain;

// What the characters read of the game client: the world's highlight rules, the local player's
// record and the hint targets.
struct CharacterClient {
    // 1: the level rule; 2 and 3: no automatic hostile style.
    int32_t highlightMode = 0;
    int32_t highlightLevelLimit = 0;
    bool playerHighlight = false;
    bool hoverOption = false;
    // The local player's record; absent (localIndex -1) before login.
    int32_t localIndex = -1;
    int32_t localRelation = 0;
    int32_t localGroupId = 0;
    int32_t localLevel = 0;
    std::array<bool, 8> hintTargets{};
    int32_t listedPlayers = 0;
    int32_t chatFilterMode = 0;
    // The camera reset of the local player's first attachment to a scene (true: the free
    // camera), and whether that attachment happened.
    std::function<void(bool)> resetCamera;
    bool localAttached = false;
    // The players the world render marked this frame; a removed player leaves it.
    std::vector<const CharacterEntity*> markedPlayers;
    // The client variables NPC variants are chosen by.
    VarDomain* variables = nullptr;
    // What player appearances reach of the client (null: none of it).
    PlayerAppearanceHost* appearanceHost = nullptr;
};

// The NPC record's values the entity reads, named.
struct NpcTypeView {
    int32_t turnSpeed = 32;  // 2048ths of a turn per tick
    bool smoothMovement = true;
    int32_t combatLevel = -1;
    int32_t size = 1;
    int32_t moveAnimSet = -1;
    int32_t height = -1;
    int32_t fadeMs = 0;
    int32_t mapMarker = -1;
    bool pickFlags[3] = {true, true, true};
    // Drawn in the passes of pass-description flags 1 and 2 (op 169 clears it).
    bool specialPasses = true;
    int32_t fixedHighlightStyle = 9;  // 9: automatic
    int32_t highlightValues[3] = {0, 0, 0};
    bool levelFlag = false;
    const NpcBoundingBox* bounds = nullptr;
    bool ambientSounds = false;
    int32_t idleSound = -1, crawlSound = -1, walkSound = -1, runSound = -1;
    int32_t soundVolume = 255;
    int32_t soundInnerRange = 0, soundOuterRange = 0;  // tiles

    static NpcTypeView Of(const NpcType& type);
};

// The looping movement sound of a character: the idle sound, or by the playing sequence (the
// action layer's, else the movement layer's) of its movement set the run, crawl or walk sound.
int32_t ChooseMovementSound(CharacterEntity& character, int32_t idle, int32_t crawl, int32_t walk, int32_t run);
// Keeps sound playing in the character's movement voice (sound type 13): true when one of the
// five voices already plays it; else the old movement voice fades out over 0.15 s and a sound
// id >= 0 starts looping on bus 13. range: tiles, 0 = no distance test.
bool KeepMovementSound(CharacterEntity& character, int32_t sound, int32_t volume, int32_t rangeType,
                       int32_t innerRange, int32_t outerRange);

// Fills the character's eight head-icon slots: slot i takes frame frames[i] of the sprite set
// ids[i] (null cache, an id or frame of -1, a missing set or a frame past its end: empty).
void FillHeadIcons(CharacterEntity& character, void* spriteCache, const std::array<int32_t, 8>& ids,
                   const std::array<int32_t, 8>& frames);

// The outline of a frame on the displayed model: style 8 with no pulse only advances the fade,
// style 8 during a pulse uses pulseStyle; a kept-hovered style renews the hover frame. False when
// no outline is drawn (a shown one is cleared).
bool ShowHighlight(CharacterEntity& character, EntityHighlightState& highlight, int32_t style, int32_t pulseStyle,
                   int32_t tick);

// A menu entry's hover on a highlighted character: a kept-hovered style, or a distance-fading
// one with the world's hover option, takes the hover frame when forced or on the next frame.
void HoverHighlight(CharacterEntity& character, EntityHighlightState& highlight, int32_t style,
                    const CharacterClient* client, int32_t tick, bool force, float distanceSquared);

// Whether an NPC of the type is picked by its model's projected box alone: its size-1 override
// is 1, or it has none (-1) and the size is 1.
bool PicksByBox(const NpcType& type);

// Radians per tick of a turn speed in 2048ths of a turn per tick.
float NpcTurnRate(int32_t turnSpeed);

// The map marker of an NPC: the map element id the interface places for it.
struct NpcMapMarker {
    explicit NpcMapMarker(int32_t id) : elementId(id) {}
    int32_t elementId;
};

class NpcEntity : public CharacterEntity {
public:
    static constexpr int32_t kNoStyle = 8;
    static constexpr int32_t kAutomaticStyle = 9;
    static constexpr int32_t kForcedStyle = 7;
    static constexpr int32_t kEvaluationTicks = 250;

    NpcEntity(const CharacterCreation& creation, CharacterClient* client, SceneNode* sceneNode,
              std::shared_ptr<EntityWorld> sharedResource, int32_t kind, int32_t level);
    // A node-less NPC on level 0 outside any world, for the lists' users that need no scene.
    NpcEntity();
    ~NpcEntity() override;

    // SceneEntity.
    bool NeedsPreciseHitTest() const override;
    // The displayed model's face test, or its projected box alone when the active type picks by
    // its box (PicksByBox).
    bool FillModelInstance(ModelPicker* target) override;
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    int32_t GetHeight() const override;
    int32_t GetCharacterType() const override { return 1; }
    // The descriptor of variable domain 1, one object for every NPC.
    const VarDomainDescriptor* GetVarDomain() const override;
    // The NPC's index with the NPC kind bit.
    uint32_t GetTargetTag() const override { return uint32_t(GetIndex()) | 0x10000u; }
    EntityRef GetEntityRef() const override;
    void OnMenuEntryInvoked(int32_t tick) override;
    void OnHovered(int32_t tick) override;
    void OnPickCandidate(int32_t tick, bool force, float distanceSquared) override;
    bool IsVisible() const override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform, RenderViewDesc& view,
                EffectBlockSet& effects) override;
    int32_t NeedsAnimationReload() const override;
    // Whether a view of this pass mask draws the NPC: the reflection pass (bit 2) needs the
    // near-scenery flag, the shadow passes (bits 0 and 1) the type's special-pass flag.
    bool DrawnInPass(uint32_t passMask) const;

    // CharacterEntity.
    bool TickUpdate(int32_t tick, bool flag, uint64_t flags) override;
    bool UpdateHighlightColour(int32_t tick) override;
    bool UpdateCharacterSounds() override;
    bool IsAudible() const override { return IsTransformResolved(); }
    int16_t ComputePickPriority(int32_t tick, uint64_t flags) override;
    void RefreshHeadIcons(void* spriteCache) override;
    void SetOverheadText(const std::string& text, int32_t colour, int32_t effect) override;
    bool UsesSmoothMovement() const override;
    void ResetModel() override;
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override;
    const ArchiveStatus* GetHeadModel(AssetRequestHandle& request) override;
    void ApplySlotOverrides(const AnimSequenceType&) override {}
    void ClearSlotOverrides() override {}
    bool IsAwaitingDefinition() const override;
    int32_t GetMoveAnimSetId() const override;
    void ApplyModelBounds() override;

    void SetTypeId(int32_t id);
    // The definition id would make active now (its record, or the variant its transform picks),
    // changing nothing; null while either is not loaded.
    std::shared_ptr<NpcType> PeekActiveType(int32_t id);
    void ApplyType();
    bool IsTransformResolved() const;
    // Per-instance model customisation (null: none); the model is built again.
    void SetBodyModelOverride(std::unique_ptr<ModelOverride> custom);
    void SetHeadModelOverride(std::unique_ptr<ModelOverride> custom);
    // Moves the character by half the size change so its footprint stays centred.
    void ApplyTypeSize();
    void RefreshCombatLevel();
    void SetHeadIcon(int32_t slot, int32_t spriteId, int32_t frame);
    void SetHeadIcons(const std::array<int32_t, kHeadIcons>& spriteIds, const std::array<int32_t, kHeadIcons>& frames);
    // The marker of the active (else the base) type's map marker id, made once and kept; null
    // and cleared while the type has none.
    std::shared_ptr<NpcMapMarker> GetMapMarker();
    // The overlay icon of the active (else the base) type's overlay icon id, made once; empty
    // without an active type or while neither type has one.
    std::shared_ptr<OverheadIcon> GetOverlayIcon();
    static constexpr int32_t kModelOverrideEntries = kHeadIcons;
    // One entry (0 to 7) of the override table the server sets: a sprite id and a frame, -1
    // falling back to the type's. False, with nothing written, for any other entry.
    bool SetModelOverride(int32_t entry, int32_t value, int16_t secondValue);
    // Re-evaluates, at most once per evaluation period, the highlight style the hover and menu
    // paths draw with: whether a style other than 8 holds.
    bool UpdateAnimationState(int32_t tick);
    // The number of head-icon slots in use (0 or 8).
    int32_t HeadIconCount() const { return headIconCount; }

    struct HeadIconOverride {
        std::array<int32_t, kHeadIcons> spriteIds;
        std::array<int32_t, kHeadIcons> frames;
        uint8_t inherit = 0;
    };

    CharacterClient* client = nullptr;
    int32_t typeId = -1;
    int32_t activeVariantId = -1;
    std::shared_ptr<NpcType> baseType;
    std::shared_ptr<NpcType> activeType;
    AssetRequestHandle bodyModelRequest, headModelRequest;
    int32_t moveAnimSetOverride = -1;
    std::unique_ptr<ModelOverride> bodyModelOverride, headModelOverride;
    EntityHighlightState highlight;
    int32_t highlightStyle = kNoStyle;
    int32_t highlightNextEvaluation = 0;
    uint8_t highlightForced = 0;
    std::unique_ptr<HeadIconOverride> headIconOverride;
    std::array<int32_t, 6> customSlots[2] = {};
    int32_t combatLevel = -1;
    uint32_t excludedHighlightStyles = 0;
    std::shared_ptr<NpcMapMarker> mapMarker;
    std::shared_ptr<OverheadIcon> overlayIcon;

protected:
    // The NPC record of an id from the definitions (null while not loaded); tests hand in theirs.
    virtual std::shared_ptr<NpcType> FetchNpcType(int32_t id) const;
    // The variant the record's transform gives now; notFound when it gives none, pending when
    // the variant still loads.
    virtual std::shared_ptr<NpcType> ResolveVariant(NpcType& type, bool& notFound);

private:
    void ResolveType();
    void RebuildHeadIcons();
    HeadIconOverride& EnsureHeadIconOverride();
    bool HasTransform(const NpcType& type) const;

    int32_t headIconCount = 0;
};

// A new NPC from the NpcPool row's shared pool (the heap once its 200 blocks are in use).
std::shared_ptr<NpcEntity> CreatePooledNpcEntity(const CharacterCreation& creation, CharacterClient* client,
                                                 SceneNode* sceneNode, std::shared_ptr<EntityWorld> sharedResource,
                                                 int32_t level);

}  // namespace mrv
