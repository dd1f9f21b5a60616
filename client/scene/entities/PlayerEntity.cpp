/*
 * Carries one player from the update data it receives to what is drawn, heard, picked and
 * highlighted. An appearance string is decoded into appearanceUpdate and waits there, with a later
 * action animation behind it in pendingAction, until ApplyPendingAppearance runs with apply set;
 * that order keeps the action from starting on the old looks. The client pointer tells which
 * player is local and holds the list of marked players, and it may be null. The highlight style is
 * worked out at intervals by the hover and menu calls and read later by UpdateHighlightColour.
 */
#include "client/scene/entities/PlayerEntity.h"

#include <algorithm>

#include "client/audio/SoundManager.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/NpcType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"

namespace mrv {

PlayerEntity::PlayerEntity(const CharacterCreation& creation, CharacterClient* gameClient, SceneNode* sceneNode,
                           std::shared_ptr<EntityWorld> sharedResource, int32_t level)
    : CharacterEntity(creation, sceneNode, std::move(sharedResource), kEntityPlayer, level), client(gameClient)
{
    // The two arrays have no initialiser in the class, so they must be filled here; -1 marks a
    // slot without an icon.
    headIconSprites.fill(-1);
    headIconFrames.fill(-1);
}

PlayerEntity::PlayerEntity() : PlayerEntity(CharacterCreation{}, nullptr, nullptr, nullptr, 0) {}

PlayerEntity::~PlayerEntity()
{
    StopAllSounds();
    // The client's list holds plain pointers, so an entry left behind would dangle once this
    // object is gone.
    LeaveMarkedList();
    pendingAction.reset();
    appearanceUpdate.reset();
    npcTransform.reset();
    appearance.reset();
}

std::shared_ptr<PlayerEntity> CreatePlayerEntity(const CharacterCreation& creation, CharacterClient* client,
                                                 SceneNode* sceneNode, std::shared_ptr<EntityWorld> sharedResource,
                                                 int32_t level)
{
    auto player = std::make_shared<PlayerEntity>(creation, client, sceneNode, std::move(sharedResource), level);
    // No shared pointer owns the player while its constructor runs, so self can only be filled in
    // here. Players built directly do not get it from this function.
    player->self = player;
    return player;
}

bool PlayerEntity::UpdateCharacterSounds()
{
    // Without a sound manager nothing is updated and the result is false. With soundsEnabled at 0
    // the emitter's other sounds are still updated above, but no movement sound is chosen.
    if (SoundManager::Instance() == nullptr) return false;
    SoundEmitter::UpdateSounds();
    if (soundsEnabled == 0) return true;
    const int32_t sound = ChooseMovementSound(*this, idleSound, crawlSound, walkSound, runSound);
    // Below an inner range of 1 the sound has no distance test.
    return KeepMovementSound(*this, sound, soundVolume, soundInnerRange < 1 ? SoundManager::kRangeUnlimited : 0,
                             soundInnerRange, soundOuterRange);
}

bool PlayerEntity::IsLocalPlayer() const { return client != nullptr && client->localIndex == int32_t(index); }

SceneEntity::EntityRef PlayerEntity::GetEntityRef() const
{
    EntityRef ref;
    // Bit 17 is set on top of the index: player 5 gives 0x20005.
    ref.value = index | 0x20000u;
    return ref;
}

// Adds up weighted terms into one score. A visible player of size 1 with suppressed at 0, no hint,
// no started bar and no flags gets 1 - 4 + 20 + 288 + 1 = 306; with stateFlagA set it gets 530
// instead.
int16_t PlayerEntity::ComputePickPriority(int32_t tick, uint64_t flags)
{
    // Tested before bit 48, so a hidden player gives -1 even when that bit asks for the highest
    // value.
    if (IsHiddenFromView()) return -1;
    if ((flags >> 48 & 1) != 0) return 0x7fff;
    int32_t v = 0;
    if (client != nullptr) {
        for (bool target : client->hintTargets) v += target ? 2048 : 0;
    }
    if (suppressed == 0) v += 1;
    if (timedEntries != nullptr && timedEntries->FirstBarStarted(tick)) v += 2;
    // Each step of size costs 4, so of two otherwise equal players the smaller one scores higher.
    v = v - 4 * size + 20;
    // The three amounts exclude one another: a state flag outweighs the low 32 flag bits, and
    // those outweigh the plain case.
    if (stateFlagA != 0 || stateFlagB != 0) {
        v += 512;
    } else if (uint32_t(flags) != 0) {
        v += 384;
    } else {
        v += 288;
    }
    if ((flags >> 40 & 1) != 0) v += 2047;
    return int16_t(v + 1);
}

bool PlayerEntity::UpdateAnimationState(int32_t tick)
{
    // Between evaluations the stored style answers. After an evaluation at tick 1000, a call at
    // 1249 still uses it and one at 1250 works it out again.
    if (tick < highlightNextEvaluation) return highlightStyle != kNoStyle;
    highlightStyle = kNoStyle;
    // Set before the early return below, so a missing client or local player also holds as "no
    // style" for the whole period.
    highlightNextEvaluation = tick + kEvaluationTicks;
    if (client == nullptr || client->localIndex < 0) return false;
    const int32_t localGroup = client->localGroupId;
    if (client->playerHighlight) {
        const int32_t r = client->localRelation;
        // Style 4 is given when none of these holds. With levels[0] 50, a local level of 60,
        // relation 1, stateFlagB 0 and groups 3 and 5, all fail and the style is 4; relation 2
        // alone would leave the choice to the line after this block.
        const bool continues = (levels[0] > client->localLevel && r == 1) || r == 2 || r == 3 || stateFlagB != 0 ||
                               groupId == localGroup;
        if (!continues) highlightStyle = 4;
    }
    // A local group of 0 does not count as shared here, so such a player gets style 1 through
    // inNameList or else style 2. A 4 chosen above is kept.
    if (highlightStyle == kNoStyle) highlightStyle = inNameList != 0 || (localGroup != 0 && groupId == localGroup) ? 1 : 2;
    return true;
}

void PlayerEntity::OnMenuEntryInvoked(int32_t tick)
{
    // The result is not used: the pulse starts even when no style holds.
    UpdateAnimationState(tick);
    highlight.StartPulse(tick);
}

const VarDomainDescriptor* PlayerEntity::GetVarDomain() const { return FindVarDomain(0); }

void PlayerEntity::OnHovered(int32_t tick)
{
    UpdateAnimationState(tick);
    highlight.Hover(tick);
}

void PlayerEntity::OnPickCandidate(int32_t tick, bool force, float distanceSquared)
{
    // The local player takes no hover highlight; UpdateHighlightColour gives it style 0 directly.
    if (IsLocalPlayer()) return;
    if (!UpdateAnimationState(tick)) return;
    HoverHighlight(*this, highlight, highlightStyle, client, tick, force, distanceSquared);
}

bool PlayerEntity::UpdateHighlightColour(int32_t tick)
{
    const std::shared_ptr<Model>& shown = modelComponent.DisplayedModel();
    if (shown == nullptr || scene == nullptr || !scene->Highlight().Enabled()) return false;
    // The local player's colour depends neither on hovering nor on highlightStyle: it is style 0
    // at full alpha whenever highlighting is enabled and a model is displayed.
    if (IsLocalPlayer()) {
        const HighlightStyle& style = GetHighlightStyle(0);
        const float colour[4] = {style.colour[0], style.colour[1], style.colour[2], 1.0f};
        shown->SetHighlight(colour, style.width);
        return true;
    }
    return ShowHighlight(*this, highlight, highlightStyle, 2, tick);
}

void PlayerEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                          RenderViewDesc& view, EffectBlockSet& effects)
{
    // The centre is set before the base class renders, and the identity matrix is passed in place
    // of the player's own orientation.
    if (IsLocalPlayer()) renderer.OcclusionSourcePass().grid.SetExemptBoxCentre(GetWorldPosition(), Matrix3x3::Identity());
    CharacterEntity::Render(slots, renderer, worldTransform, view, effects);
}

void PlayerEntity::RefreshHeadIcons(void* spriteCache) { FillHeadIcons(*this, spriteCache, headIconSprites, headIconFrames); }

bool PlayerEntity::IsOverheadTextSuppressed() const
{
    // Modes 0 and 3 show the text, mode 1 shows it for players with inNameList set, and other
    // values hide it. Without a client the mode counts as 0, so the text shows.
    const int32_t mode = client != nullptr ? client->chatFilterMode : 0;
    if (mode == 0 || mode == 3) return false;
    if (mode == 1) return inNameList == 0;
    return true;
}

void PlayerEntity::SetOverheadText(const std::string& text, int32_t colour, int32_t effect)
{
    // Used when the definitions or their defaults are not there.
    int32_t seconds = 3;
    if (definitions != nullptr && definitions->Defaults().objDefaults != nullptr) {
        seconds = definitions->Defaults().objDefaults->playerTextSeconds;
    }
    // The seconds are widened to 64 bits before the multiplication; 3 seconds put the end 3000 ms
    // after now.
    SetOverheadTextUntil(text, colour, effect, OverheadChatNowMs() + uint64_t(seconds) * 1000);
}

const ArchiveStatus* PlayerEntity::GetBodyModel(AssetRequestHandle& request)
{
    // The player's looks come with its appearance model; until the first appearance string
    // is applied the player is not drawn. renderContext is the scene renderer the creation
    // hands in.
    auto* renderer = static_cast<SceneRenderer*>(renderContext);
    if (appearance == nullptr || renderer == nullptr || frameSource == nullptr) return ArchiveStatus::Missing;
    return appearance->GetBodyModel(true, *renderer, *frameSource, request);
}

const ArchiveStatus* PlayerEntity::GetHeadModel(AssetRequestHandle& request)
{
    // Needs the same three things as the body model, so the head is also Missing until an
    // appearance has been applied.
    auto* renderer = static_cast<SceneRenderer*>(renderContext);
    if (appearance == nullptr || renderer == nullptr || frameSource == nullptr) return ArchiveStatus::Missing;
    return appearance->GetHeadModel(true, *renderer, *frameSource, request);
}

void PlayerEntity::ApplySlotOverrides(const AnimSequenceType& sequence)
{
    if (appearance != nullptr) appearance->ApplySlotOverrides(sequence.opcode6Id, sequence.opcode7Id);
}

void PlayerEntity::ClearSlotOverrides()
{
    // Only an active override puts its saved items back; each drops the models it changed.
    if (appearance == nullptr) return;
    appearance->ReleaseOverride(1);
    appearance->ReleaseOverride(0);
}

bool PlayerEntity::CanAnimateNow() const
{
    // With up to 50 listed players everyone may animate, and the local player always may. From 51
    // on, another player needs a sequence that is current or pending on its action or movement
    // layer; one with both layers empty gives false.
    if (IsLocalPlayer() || client == nullptr || client->listedPlayers <= kBusyPlayerCount) return true;
    // The const_cast is needed to reach the layer from a const method; the layer is only read.
    const SequenceLayer& action = const_cast<CharacterModelComponent&>(modelComponent).BaseLayer();
    if (action.current.sequenceId != -1 || action.pending.sequenceId != -1) return true;
    const SequenceLayer& movement = const_cast<CharacterModelComponent&>(modelComponent).PrimaryLayer();
    const bool movementEnded = movement.current.sequenceId == -1 && movement.pending.sequenceId == -1;
    return !movementEnded;
}

bool PlayerEntity::ShouldFace() const
{
    if (modelComponent.DisplayedModel() != nullptr) return true;
    return appearanceUpdate != nullptr && appearanceUpdate->ready;
}

void PlayerEntity::SetPendingAppearance(const std::vector<uint8_t>& bytes, int32_t tick, int32_t syncTick)
{
    // An action stored before this string is dropped; one stored after it waits until the new
    // looks are applied.
    pendingAction.reset();
    auto update = std::make_unique<AppearanceUpdate>();
    update->player = this;
    update->bytes = bytes;
    update->tick = tick;
    update->syncTick = syncTick;
    // A zero in either tick means no waiting: the string becomes ready as soon as it is decoded.
    update->synchronised = tick != 0 && syncTick != 0;
    // The ticket is a member of the heap object, so its address stays the same when the unique_ptr
    // is moved below.
    if (update->synchronised) TickSyncTable::AddTicket(update->ticket, syncTick);
    appearanceUpdate = std::move(update);
    pendingAppearance = true;
    // When this neither decodes nor refuses the string, ApplyPendingAppearance tries again on its
    // next call.
    DecodeAppearanceUpdate(*appearanceUpdate);
}

void PlayerEntity::ApplyPendingAppearance(uint32_t frame, bool apply)
{
    if (appearanceUpdate != nullptr) {
        AppearanceUpdate& update = *appearanceUpdate;
        // A string moves from waiting to decoded to ready, and one call can take it through all of
        // them. A refused string is dropped here even when apply is false.
        if (!update.decoded && !update.refused) DecodeAppearanceUpdate(update);
        if (update.refused) {
            // A string that can never be read leaves the looks as they were.
            appearanceUpdate.reset();
            pendingAppearance = false;
        } else if (update.decoded && !update.ready) {
            if (!update.synchronised) {
                update.ready = true;
            } else if (TickSyncTable::IsTicketReady(update.ticket, frame)) {
                update.ready = true;
                // ready stays set from here on, so the ticket is not asked about again and can
                // leave the table.
                TickSyncTable::RemoveTicket(update.ticket);
            }
        }
        if (!apply) return;
        if (appearanceUpdate != nullptr && appearanceUpdate->ready) {
            // An update without a block changes nothing on the player but still ends the wait.
            if (appearanceUpdate->block) appearanceUpdate->block->ApplyToCharacter();
            appearanceUpdate.reset();
            pendingAppearance = false;
        }
    }
    // The action stays stored while an appearance is still waiting, and when apply is false.
    if (!apply || appearanceUpdate != nullptr || pendingAction == nullptr) return;
    // Copied out first, because the reset on the next line destroys the stored action.
    const PendingAction action = *pendingAction;
    pendingAction.reset();
    // The call must name the base class: this class's own override would only store the action
    // again.
    CharacterEntity::SetActionAnimation(action.ids, action.delay, action.keepQueue, action.startTick, action.syncTick);
}

void PlayerEntity::SetTitle(int32_t titleId, int32_t titleSet, const AppearanceRecords& records)
{
    if (titleId == -1) {
        titleTemplate.clear();
        // No title leaves position 0 with an empty template, while a title without the name marker
        // gets -1.
        titleNamePos = 0;
        return;
    }
    titleTemplate.clear();
    const int32_t enumId = records.titleEnums[titleSet != 0 ? 1 : 0];
    // Titles that cannot be looked up leave the template empty and the position at -1.
    std::shared_ptr<EnumType> titles = records.ready && records.enumType ? records.enumType(enumId) : nullptr;
    if (titles != nullptr) {
        bool found = false;
        const Variant& value = titles->GetValue(titleId, found);
        // An id that the enum does not list falls back to the enum's default string.
        titleTemplate = std::string(found ? value.AsString() : titles->stringDefault.AsString());
    }
    titleNamePos = -1;
    // Six is the length of the marker. For "Sir <name>" the position is 4.
    if (titleTemplate.size() >= 6) {
        const size_t at = titleTemplate.find("<name>");
        if (at != std::string::npos) titleNamePos = int64_t(at);
    }
}

void PlayerEntity::FindNameListEntry()
{
    if (IsLocalPlayer()) {
        inNameList = 1;
        return;
    }
    // Cleared before the search, so a friend who has since been removed from the list loses the
    // mark.
    inNameList = 0;
    const SocialLists* social =
        client != nullptr && client->appearanceHost != nullptr ? client->appearanceHost->social : nullptr;
    if (social == nullptr) return;
    for (const FriendEntry& entry : social->friends) {
        // Entries with world 0 are passed over, so a matching name there does not set the mark.
        if (entry.world == 0) continue;
        // An empty name matches nothing (two empty names compare equal).
        if (listName.empty()) return;
        if (DisplayNamesEqual(listName, entry.name) ||
            (!entry.previousName.empty() && DisplayNamesEqual(listName, entry.previousName))) {
            inNameList = 1;
            return;
        }
    }
}

bool PlayerEntity::SetHeadIcons(const std::vector<uint8_t>& bytes)
{
    return DecodeHeadIcons(bytes, headIconSprites, headIconFrames);
}

void PlayerEntity::SetActionAnimation(const std::array<int32_t, 4>& ids, int32_t delay, bool keepQueue,
                                      int32_t startTick, int32_t syncTick)
{
    // Nothing plays yet. A second call before the stored action is released replaces the first.
    pendingAction = std::make_unique<PendingAction>(PendingAction{ids, delay, keepQueue, startTick, syncTick});
}

void PlayerEntity::ApplyModelBounds()
{
    // modelDirty stays set without a node, so the bounds are tried again on a later call.
    if (modelDirty == 0 || node == nullptr) return;
    AABB box;
    if (npcTransform != nullptr) {
        const std::shared_ptr<Model>& shown = modelComponent.DisplayedModel();
        // A transformed player takes the NPC type's own box first, then the displayed model's.
        // With neither, the return below keeps modelDirty set and the next call tries again.
        if (npcTransform->bounds != nullptr) {
            const NpcBoundingBox& custom = *npcTransform->bounds;
            box = AABB({custom.rows[0][0], custom.rows[0][1], custom.rows[0][2]},
                       {custom.rows[1][0], custom.rows[1][1], custom.rows[1][2]});
        } else if (shown != nullptr) {
            box = shown->bounds;
        } else {
            return;
        }
    } else if (markedNotTransformed) {
        // An untransformed player gets a fixed box 512 wide and deep and 800 high, whatever its
        // model measures.
        box = AABB({-256.0f, 0.0f, -256.0f}, {256.0f, 800.0f, 256.0f});
    } else {
        // Before either state is known the node keeps its bounds and the request is dropped.
        modelDirty = 0;
        return;
    }
    node->SetLocalBounds(box);
    node->MarkDirty(9);
    node->MarkDirty(1);
    modelDirty = 0;
}

void PlayerEntity::OnRemove()
{
    CharacterEntity::OnRemove();
    LeaveMarkedList();
}

void PlayerEntity::LeaveMarkedList()
{
    if (client == nullptr) return;
    std::vector<const CharacterEntity*>& marked = client->markedPlayers;
    // Does nothing when the player is not listed, so OnRemove and the destructor may both come
    // here.
    marked.erase(std::remove(marked.begin(), marked.end(), this), marked.end());
}

void PlayerEntity::JumpToStep(int32_t tick, const MoveStepEntry& step, bool force)
{
    CharacterEntity::JumpToStep(tick, step, force);
    if (IsLocalPlayer() && scene != nullptr) scene->localPlayerJumped = true;
}

void PlayerEntity::AttachToScene(SceneNode* sceneNode, const std::shared_ptr<EntityWorld>& worldScene)
{
    CharacterEntity::AttachToScene(sceneNode, worldScene);
    // IsLocalPlayer is false for a null client, so client can be used from here on. localAttached
    // lives on the client, so another PlayerEntity for the same client does not reset the camera
    // again.
    if (!IsLocalPlayer() || client->localAttached) return;
    client->localAttached = true;
    if (client->resetCamera) client->resetCamera(false);
}

}  // namespace mrv
