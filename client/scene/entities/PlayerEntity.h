// A player character: listed, moved and picked by the player update packet; its looks come from
// the appearance block once that is decoded. Held by shared pointers (CreatePlayerEntity).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerAppearance.h"

namespace mrv {

class CharacterAppearanceModel;

class PlayerEntity : public CharacterEntity {
public:
    static constexpr int32_t kNoStyle = 8;
    static constexpr int32_t kEvaluationTicks = 250;
    static constexpr int32_t kBusyPlayerCount = 50;

    PlayerEntity(const CharacterCreation& creation, CharacterClient* client, SceneNode* sceneNode,
                 std::shared_ptr<EntityWorld> sharedResource, int32_t level);
    // A node-less player on level 0 outside any world (the shared placeholder, the lists' users
    // that need no scene).
    PlayerEntity();
    ~PlayerEntity() override;

    // SceneEntity.
    int32_t GetCharacterType() const override { return 0; }
    // The descriptor of variable domain 0, one object for every player.
    const VarDomainDescriptor* GetVarDomain() const override;
    EntityRef GetEntityRef() const override;
    void OnMenuEntryInvoked(int32_t tick) override;
    void OnHovered(int32_t tick) override;
    void OnPickCandidate(int32_t tick, bool force, float distanceSquared) override;

    // CharacterEntity.
    bool UpdateCharacterSounds() override;
    bool IsHiddenFromView() const override { return hiddenMode == 1; }
    bool IsHiddenFromViewSoft() const override { return hiddenMode != 0; }
    int16_t ComputePickPriority(int32_t tick, uint64_t flags) override;
    void RefreshHeadIcons(void* spriteCache) override;
    // The local player also centres the exempt box of this frame's occlusion grid on itself.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                RenderViewDesc& view, EffectBlockSet& effects) override;
    bool IsOverheadTextSuppressed() const override;
    void SetOverheadText(const std::string& text, int32_t colour, int32_t effect) override;
    bool UsesSmoothMovement() const override { return true; }
    bool IsPlayerCharacter() const override { return true; }
    bool GetStateFlagA() const override { return stateFlagA != 0; }
    bool GetStateFlagB() const override { return stateFlagB != 0; }
    // How the minimap marks the player: left off it, its relation to the local player (1 and 2
    // take dots of their own) and a second relation mark; false, 0 and false until set.
    bool IsHiddenFromMinimap() const { return minimapHidden != 0; }
    int32_t GetRelationCode() const { return relationCode; }
    bool GetRelationFlag() const { return relationFlag != 0; }
    // The minimap's byte flag (the state block's byte) and the appearance's group number.
    bool MinimapByteFlag() const { return stateFlagB != 0; }
    int32_t GroupNumber() const { return groupId; }
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override;
    const ArchiveStatus* GetHeadModel(AssetRequestHandle& request) override;
    // A sequence's two worn-slot overrides, put on the appearance around its model fetch.
    void ApplySlotOverrides(const AnimSequenceType& sequence) override;
    void ClearSlotOverrides() override;
    bool IsAwaitingDefinition() const override { return pendingAppearance; }
    bool CanAnimateNow() const override;
    void SetActionAnimation(const std::array<int32_t, 4>& ids, int32_t delay, bool keepQueue, int32_t startTick,
                            int32_t syncTick) override;
    void ApplyModelBounds() override;
    bool UpdateHighlightColour(int32_t tick) override;
    // Also leaves the client's list of marked players.
    void OnRemove() override;
    // The local player also tells the world scene it jumped.
    void JumpToStep(int32_t tick, const MoveStepEntry& step, bool force) override;
    // Turns with a displayed model, shown or not (hidden, cut away, no parts yet); without one
    // only once a waiting appearance is ready to be applied.
    bool ShouldFace() const override;
    // The local player's first attachment resets the camera.
    void AttachToScene(SceneNode* sceneNode, const std::shared_ptr<EntityWorld>& worldScene) override;

    bool IsLocalPlayer() const;
    // The appearance string of an appearance block (empty for an empty block): it replaces any
    // pending one (taking its ticket out of the table) and discards the pending action; the
    // string is decoded at once. tick and syncTick both non-zero: it waits for its ticket.
    void SetPendingAppearance(const std::vector<uint8_t>& bytes, int32_t tick, int32_t syncTick);
    // Decodes a waiting string when not yet decoded and marks it ready (at once, or when its
    // ticket is ready at frame); with apply, applies a ready one and then a pending action.
    void ApplyPendingAppearance(uint32_t frame, bool apply);
    // The title template of titleId in title set titleSet (0 or 1); -1 no title.
    void SetTitle(int32_t titleId, int32_t titleSet, const AppearanceRecords& records);
    // inNameList: the local player, or listName matching a friend's name or previous name.
    void FindNameListEntry();
    // Decodes head-icon bytes (a flags byte, then a group byte and a 16-bit index, 0xFFFF -1,
    // per set bit) into headIconSprites and headIconFrames; clear slots get -1. A string shorter
    // than its flags ask changes nothing and gives false.
    bool SetHeadIcons(const std::vector<uint8_t>& bytes);
    // Removes every occurrence of this player from the client's list of marked players.
    void LeaveMarkedList();
    // Re-evaluates, at most once per evaluation period, the highlight style the hover and menu
    // paths draw with: whether a style other than 8 holds.
    bool UpdateAnimationState(int32_t tick);

    struct PendingAction {
        std::array<int32_t, 4> ids{};
        int32_t delay = 0;
        bool keepQueue = false;
        int32_t startTick = 0;
        int32_t syncTick = 0;
    };

    CharacterClient* client = nullptr;
    uint8_t inNameList = 0;
    uint8_t stateFlagB = 0;
    int32_t stateFlagA = 0;
    int32_t groupId = 0;
    uint8_t soundsEnabled = 0;
    int32_t idleSound = -1, crawlSound = -1, walkSound = -1, runSound = -1;
    int32_t soundOuterRange = 0;
    int32_t soundInnerRange = 0;
    int32_t soundVolume = 255;
    std::array<int32_t, 4> levels{};
    int32_t hiddenMode = 0;
    uint8_t minimapHidden = 0;
    int32_t relationCode = 0;
    uint8_t relationFlag = 0;
    std::array<int32_t, kHeadIcons> headIconSprites;
    std::array<int32_t, kHeadIcons> headIconFrames;
    std::shared_ptr<NpcType> npcTransform;
    // Set while an appearance string waits to be applied.
    bool pendingAppearance = false;
    // The waiting appearance string.
    std::unique_ptr<AppearanceUpdate> appearanceUpdate;
    std::shared_ptr<CharacterAppearanceModel> appearance;
    // Body blocks applied to the player.
    uint64_t appearanceApplies = 0;
    std::unique_ptr<PendingAction> pendingAction;
    uint64_t boundsStamp = 0;
    EntityHighlightState highlight;
    int32_t highlightStyle = kNoStyle;
    int32_t highlightNextEvaluation = 0;
    // Set by the appearance block once it shows the player untransformed.
    bool markedNotTransformed = false;
    // The appearance value the world tick hands to the world manager for the local player.
    int32_t appearanceValue = -1;
};

std::shared_ptr<PlayerEntity> CreatePlayerEntity(const CharacterCreation& creation, CharacterClient* client,
                                                 SceneNode* sceneNode, std::shared_ptr<EntityWorld> sharedResource,
                                                 int32_t level);

}  // namespace mrv
