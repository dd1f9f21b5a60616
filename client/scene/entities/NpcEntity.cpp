/*
 * Keeps an NPC in step with its type record, which may arrive late and may hand over to a variant
 * picked by the client's variables. TickUpdate fetches the record through ResolveType until there
 * is one to show, Update resolves the variant again on each call, and ApplyType carries the
 * outcome into name, turn rate, combat level and mover. baseType is the record of typeId,
 * activeType the one on show; while activeType is null the NPC is not visible. Changes to type,
 * model or override set modelDirty, which ApplyModelBounds clears once it has a final box. Head
 * icons, highlights and movement sounds go through free functions that take any CharacterEntity.
 */
#include "client/scene/entities/NpcEntity.h"

#include <algorithm>

#include "client/audio/SoundManager.h"
#include "client/config/DefinitionManager.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/OverheadChat.h"

namespace mrv {

// Gives the record's numbered fields the names the entity code uses. The view is cheap to build,
// so callers make one on the spot instead of storing it.
NpcTypeView NpcTypeView::Of(const NpcType& type)
{
    NpcTypeView view;
    view.turnSpeed = type.turnAngle;
    view.smoothMovement = type.flag178;
    view.combatLevel = type.value95;
    view.size = type.size;
    view.moveAnimSet = type.moveAnimSet;
    view.height = type.value142;
    view.fadeMs = type.value180;
    view.mapMarker = type.value139;
    view.specialPasses = type.flag169;
    view.pickFlags[0] = type.flag107;
    view.pickFlags[1] = type.flag109;
    view.pickFlags[2] = type.flag111;
    view.fixedHighlightStyle = type.value184;
    view.highlightValues[0] = type.value165;
    view.highlightValues[1] = type.value168;
    view.highlightValues[2] = type.value119;
    view.levelFlag = type.flag182;
    // A borrowed pointer: the view must not outlive the record it was made from.
    view.bounds = type.bounds.get();
    view.ambientSounds = type.flag134;
    view.idleSound = type.values134[0];
    view.crawlSound = type.values134[1];
    view.walkSound = type.values134[2];
    view.runSound = type.values134[3];
    view.soundVolume = type.value140;
    view.soundInnerRange = type.pair181[1];
    view.soundOuterRange = type.byte134;
    return view;
}

namespace {

// Used as both bus and sound type of the movement sound, so that StopSound with the same number
// reaches what KeepMovementSound started.
constexpr int32_t kMovementSoundType = 13;
constexpr float kMovementSoundFade = 0.15f;

bool InGroup(const MoveAnimGroup& group, int32_t id)
{
    return id == group.forward || id == group.back || id == group.sideA || id == group.sideB || id == group.turn[0] ||
           id == group.turn[1];
}

}  // namespace

// Picks the sound by the sequence now playing, not by the mover's speed. Without a move set or a
// playing sequence the character counts as idle. A sequence outside the run and crawl groups gives
// the walk sound, whatever it is.
int32_t ChooseMovementSound(CharacterEntity& character, int32_t idle, int32_t crawl, int32_t walk, int32_t run)
{
    const MoveAnimSetType* set = character.MoveAnimSet();
    if (set == nullptr) return idle;
    int32_t playing = character.modelComponent.BaseLayer().current.sequenceId;
    // The base layer goes first; the primary layer is asked only when the base layer plays
    // nothing.
    if (playing == -1) playing = character.modelComponent.PrimaryLayer().current.sequenceId;
    if (playing == -1) return idle;
    const MoveAnimSetView view = MoveAnimSetView::Of(*set);
    // Run is tested before crawl, so a sequence listed in both groups sounds as run.
    if (InGroup(view.run, playing)) return run;
    if (InGroup(view.crawl, playing)) return crawl;
    return walk;
}

// Makes the given sound the one movement sound of the character. Only the id is compared with the
// running voices, so a new volume or range alone does not restart a sound. A negative id just
// fades out the old one.
bool KeepMovementSound(CharacterEntity& character, int32_t sound, int32_t volume, int32_t rangeType,
                       int32_t innerRange, int32_t outerRange)
{
    for (const std::shared_ptr<SoundVoice>& voice : character.voices) {
        if (voice != nullptr && voice->id == sound) return true;
    }
    character.StopSound(kMovementSoundType, kMovementSoundFade);
    if (sound < 0) return true;
    SoundRequest request;
    request.id = sound;
    request.volume = volume;
    request.rangeType = rangeType;
    request.innerRange = innerRange;
    request.range = outerRange;
    request.loops = -1;
    request.bus = kMovementSoundType;
    request.soundType = kMovementSoundType;
    request.level = character.level;
    request.rate = 256;
    request.position = character.GetWorldPosition();
    character.PlaySound(request);
    return true;
}

// Looks up one texture per slot. ids and frames are indexed by the size of headIcons, which must
// therefore not exceed eight.
void FillHeadIcons(CharacterEntity& character, void* spriteCache, const std::array<int32_t, 8>& ids,
                   const std::array<int32_t, 8>& frames)
{
    auto* cache = static_cast<SpriteSetCache*>(spriteCache);
    for (size_t i = 0; i < character.headIcons.size(); ++i) {
        CharacterEntity::HeadIcon& icon = character.headIcons[i];
        // Cleared before the lookup, so a slot whose sprite set or frame is not available ends up
        // empty instead of keeping its former icon.
        icon = CharacterEntity::HeadIcon{};
        if (cache == nullptr || ids[i] == -1 || frames[i] == -1) continue;
        std::shared_ptr<SpriteSet> set = cache->Get(ids[i], true);
        if (set == nullptr || frames[i] < 0 || frames[i] >= set->FrameCount()) continue;
        icon.handle = set->frames[size_t(frames[i])].texture;
    }
}

// Sets or clears the outline on the displayed model and tells whether one is shown. A running
// pulse lends pulseStyle to a character without a style; with neither, only the fade advances and
// the outline is taken off.
bool ShowHighlight(CharacterEntity& character, EntityHighlightState& highlight, int32_t style, int32_t pulseStyle,
                   int32_t tick)
{
    const std::shared_ptr<Model>& shown = character.modelComponent.DisplayedModel();
    const EntityWorld* world = character.scene.get();
    if (shown == nullptr || world == nullptr || !world->Highlight().Enabled()) return false;
    const float frameSeconds = float(CharacterEntity::kTickMs) / 1000.0f;
    if (style == NpcEntity::kNoStyle && !highlight.PulseRunning()) {
        UpdateHighlightFade(highlight, world->Highlight(), tick, frameSeconds);
    } else {
        if (style == NpcEntity::kNoStyle) style = pulseStyle;
        // Styles of this mode count as hovered on every tick, so the hover frame is renewed before
        // the fade is worked out.
        if (GetHighlightStyle(style).mode == kHighlightKeptHovered) highlight.hoverFrame = tick;
        UpdateHighlightFade(highlight, world->Highlight(), tick, frameSeconds);
        HighlightOutput out;
        if (ComputeHighlightColour(GetHighlightStyle(style), highlight, world->Highlight(), out, 1.0f)) {
            shown->SetHighlight(out.colour, out.width);
            return true;
        }
    }
    // Reached without a style and also when no colour came out. The scale test skips the call for
    // a model that has no outline.
    if (shown->highlightScale != 0.0f) {
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        shown->SetHighlight(none, 0.0f);
    }
    return false;
}

// Records the hover for the two modes that react to it; the distance mode also needs the client's
// hover option and a scene. Other modes leave the state untouched.
void HoverHighlight(CharacterEntity& character, EntityHighlightState& highlight, int32_t style,
                    const CharacterClient* client, int32_t tick, bool force, float distanceSquared)
{
    const int32_t kind = GetHighlightStyle(style).mode;
    const bool hoverOption = client != nullptr && client->hoverOption;
    if (kind == kHighlightKeptHovered || (kind == kHighlightFadesWithDistance && hoverOption && character.scene != nullptr)) {
        // Without force a hover can only be continued, not begun: with hoverFrame 100, tick 101
        // moves it on, while tick 103 leaves it at 100.
        if (force || tick == highlight.hoverFrame + 1) highlight.hoverFrame = tick;
        // A negative distance means none was measured and keeps the stored one.
        if (distanceSquared >= 0.0f) highlight.distanceSquared = distanceSquared;
    }
}

// Turns a type's turn speed into signed radians. Speed 32 gives 256 units, about 0.098. Speed 2047
// gives 16376 units, more than half a turn, so a whole turn is taken off and about -0.003 is left;
// speed -1 ends at the same value.
float NpcTurnRate(int32_t turnSpeed)
{
    // 16384ths of a turn; the modulo of a negative speed counts back from a whole turn.
    const int64_t w = int64_t(turnSpeed) * 8;
    int64_t units = w % 16384;
    if (units < 0) units += 16384;
    float rate = float(units) * 0.0003834952f;
    // Exactly half a turn, 8192 units, stays positive.
    if (units > 8192) rate -= 2.0f * 3.1415927f;
    return rate;
}

NpcEntity::NpcEntity(const CharacterCreation& creation, CharacterClient* gameClient, SceneNode* sceneNode,
                     std::shared_ptr<EntityWorld> sharedResource, int32_t kind, int32_t level)
    : CharacterEntity(creation, sceneNode, std::move(sharedResource), kind, level), client(gameClient)
{
}

NpcEntity::NpcEntity() : NpcEntity(CharacterCreation{}, nullptr, nullptr, nullptr, kEntityNpc, 0) {}

std::shared_ptr<NpcEntity> CreatePooledNpcEntity(const CharacterCreation& creation, CharacterClient* client,
                                                 SceneNode* sceneNode, std::shared_ptr<EntityWorld> sharedResource,
                                                 int32_t level)
{
    static SharedObjectPool<NpcEntity> pool(kEntityPools[kNpcPool].name, kEntityPools[kNpcPool].capacity);
    std::shared_ptr<NpcEntity> npc = pool.Create(creation, client, sceneNode, std::move(sharedResource), kEntityNpc, level);
    // Set only now, because no shared pointer to the object exists yet while its constructor runs.
    npc->self = npc;
    return npc;
}

NpcEntity::~NpcEntity()
{
    headIconOverride.reset();
    bodyModelOverride.reset();
    headModelOverride.reset();
    bodyModelRequest = {};
    headModelRequest = {};
    activeType.reset();
    baseType.reset();
}

// Gives the record only when the list reports it Ready. An empty result covers definitions not
// loaded yet, a negative id and a record still on its way alike, so callers simply ask again
// later. The returned shared pointer keeps the record alive on its own.
std::shared_ptr<NpcType> NpcEntity::FetchNpcType(int32_t id) const
{
    if (definitions == nullptr || id < 0 || definitions->State() != DefinitionLoadState::Ready) return {};
    NpcTypeList* list = definitions->Npcs();
    if (list == nullptr) return {};
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<NpcType>* record = list->Get(id, &status);
    return record != nullptr && status == ArchiveStatus::Ready ? *record : std::shared_ptr<NpcType>();
}

// A null result has two meanings: with notFound set there is no variant for the present variables,
// without it the variant is still loading. Callers must keep the two apart, since the first hides
// the NPC and the second is waited for.
std::shared_ptr<NpcType> NpcEntity::ResolveVariant(NpcType& type, bool& notFound)
{
    return type.ResolveTransform(client != nullptr ? client->variables : nullptr, definitions, notFound);
}

bool NpcEntity::HasTransform(const NpcType& type) const { return !type.variants.Empty(); }

// Shows what an id would resolve to under the client's variables without changing this entity's
// own types. Null while a record loads, and also when no variant applies.
std::shared_ptr<NpcType> NpcEntity::PeekActiveType(int32_t id)
{
    std::shared_ptr<NpcType> base = FetchNpcType(id);
    if (base == nullptr || !HasTransform(*base)) return base;
    bool notFound = false;
    return ResolveVariant(*base, notFound);
}

// Setting the id the NPC already has keeps its types and model but still drops the head icon
// override, so its icons go back to those of the type.
void NpcEntity::SetTypeId(int32_t id)
{
    if (id != typeId) {
        // Both types go before ResolveType runs, as it returns at once while activeType is set,
        // and typeId must already hold the new id it fetches.
        activeType.reset();
        baseType.reset();
        typeId = id;
        ResetModel();
        ResolveType();
    }
    headIconOverride.reset();
    RebuildHeadIcons();
}

// Tried on every tick until activeType is set; from then on a change of variant is the work of
// Update. When no variant is found, ApplyType still runs with the base record alone, so the hidden
// NPC has its turn rate, level and mover.
void NpcEntity::ResolveType()
{
    if (activeType != nullptr || typeId == -1) return;
    baseType = FetchNpcType(typeId);
    if (baseType == nullptr) return;
    if (HasTransform(*baseType)) {
        bool notFound = false;
        activeType = ResolveVariant(*baseType, notFound);
        if (activeType == nullptr && !notFound) {
            // The variant still loads.
            ResetModel();
            return;
        }
    } else {
        activeType = baseType;
    }
    ApplyType();
}

// True when there is no variant to wait for, which includes a base record that has not arrived;
// IsAwaitingDefinition covers that case. A variant that was not found gives false, just like one
// still loading.
bool NpcEntity::IsTransformResolved() const
{
    if (baseType == nullptr || !HasTransform(*baseType)) return true;
    bool notFound = false;
    auto variant = const_cast<NpcEntity*>(this)->ResolveVariant(*baseType, notFound);
    return variant != nullptr;
}

// Turn rate, combat level and movement kind come from the base record, the name from the active
// one. It runs again for each new variant, so the parts that are costly or visible to redo, such
// as the mover, are replaced only when they differ.
void NpcEntity::ApplyType()
{
    if (baseType == nullptr) return;
    const NpcTypeView base = NpcTypeView::Of(*baseType);
    // The variant's set wins unless it is -1: base 10 with variant -1 gives 10, with variant 12
    // gives 12.
    const int32_t setId = activeType != nullptr && activeType->moveAnimSet != -1 ? activeType->moveAnimSet
                                                                                 : base.moveAnimSet;
    if (moveAnimSet != nullptr && moveAnimSetId != setId) {
        moveAnimSet.reset();
        moveAnimSetId = -1;
    }
    turnState.turnRate = NpcTurnRate(base.turnSpeed);
    if (activeType != nullptr) {
        const std::string typeName(activeType->name.View());
        if (typeName != name) name = typeName;
        activeVariantId = activeType->Id();
    }
    RefreshCombatLevel();
    RebuildHeadIcons();
    modelDirty = 1;
    // The two kinds of movement need different mover classes, so a change of kind means a new
    // mover.
    if ((mover == nullptr || (mover->smooth != 0) != base.smoothMovement)) {
        if (mover != nullptr && mover->Count() > 0) {
            // Steps still queued are not walked by the new mover: the queue shrinks to its last
            // step and the NPC is put there at once.
            mover->CollapseToLast();
            const MoveStepEntry last = mover->Last();
            Teleport(last, true);
        }
        std::unique_ptr<CharacterMover> next;
        if (base.smoothMovement) {
            next = std::make_unique<SmoothCharacterMover>([this] { return Now() / 1000000; });
        } else {
            next = std::make_unique<SimpleCharacterMover>();
        }
        if (mover != nullptr && mover->Count() > 0) {
            const MoveStepEntry last = mover->Last();
            // The new mover starts from the old one's final step, at instant speed, so it knows
            // where the NPC stands.
            next->QueueStep(last, last, &MoveSpeed::Instant);
        }
        // The callback holds this, so a mover must stay with the NPC it was made for. The clamp at
        // 0 matters because the step seeded above was not added to movesPending here.
        next->onStepConsumed = [this] { movesPending = std::max(movesPending - 1, 0); };
        mover = std::move(next);
    }
}

// The type is resolved first, so that the character's tick already works with a record that has
// just arrived.
bool NpcEntity::TickUpdate(int32_t tick, bool flag, uint64_t flags)
{
    ResolveType();
    return CharacterEntity::TickUpdate(tick, flag, flags);
}

bool NpcEntity::UpdateCharacterSounds()
{
    if (SoundManager::Instance() == nullptr) return false;
    SoundEmitter::UpdateSounds();
    // An NPC with nothing to show is silent as well.
    if (activeType == nullptr) {
        StopAllSounds();
        return false;
    }
    const NpcTypeView type = NpcTypeView::Of(*activeType);
    if (!type.ambientSounds) return true;
    const int32_t sound = ChooseMovementSound(*this, type.idleSound, type.crawlSound, type.walkSound, type.runSound);
    // The type's ranges with the distance test.
    return KeepMovementSound(*this, sound, type.soundVolume, 0, type.soundInnerRange, type.soundOuterRange);
}

// Does nothing until the base record is there. The variables behind a variant can change at any
// time, so it is resolved anew on each call: not found removes the NPC from show, another id
// switches to that variant, and one still loading leaves the present type in place.
void NpcEntity::Update(uint64_t clockNs, int32_t tick, const Matrix4x4& worldTransform)
{
    if (baseType == nullptr) return;
    ApplyTypeSize();
    if (HasTransform(*baseType)) {
        bool notFound = false;
        std::shared_ptr<NpcType> variant = ResolveVariant(*baseType, notFound);
        if (variant == nullptr && notFound) {
            // OnRemove runs only on the call that loses the type, not again while the NPC stays
            // hidden.
            if (activeType != nullptr) OnRemove();
            activeType.reset();
            // Forgotten so that the same variant, when it comes back, counts as a change here and
            // is applied again.
            activeVariantId = -1;
        } else if (variant != nullptr && variant->Id() != activeVariantId) {
            OnRemove();
            activeType = variant;
            ApplyType();
        }
    }
    if (activeType != nullptr) {
        if (fadeInPending != 0) {
            // A type's own fade time counts only when above 0: 600 is used as it is, while 0 or -1
            // gives kFadeInMs.
            const int32_t fade = NpcTypeView::Of(*activeType).fadeMs;
            fadeDuration = fade > 0 ? fade : kFadeInMs;
        }
        CharacterEntity::Update(clockNs, tick, worldTransform);
        // After the character's update, so the box is taken from the model as that update left it.
        ApplyModelBounds();
    } else if (node != nullptr) {
        // A hidden NPC still moves, so its node is kept at the interpolated place.
        const Vector3 at = GetInterpolatedPosition();
        node->SetPosition(at);
        node->MarkDirty(7);
    }
}

// Takes over the size of the base record while keeping the corner with the lowest x and z in
// place. The position is the centre and one size step is 512 units wide, so each step moves the
// centre by 256: from size 1 to 3 it moves by 512 on both axes.
void NpcEntity::ApplyTypeSize()
{
    if (baseType == nullptr || baseType->size == size) return;
    const int32_t baseSize = baseType->size;
    const float shift = float(baseSize - size) * 256.0f;
    position.x += shift;
    position.z += shift;
    SetPosition(position.x, position.y, position.z);
    // Needs the old size as well, so it must run before size is overwritten. Once they are equal
    // the early return keeps the shift from being applied twice.
    if (mover != nullptr) mover->ShiftForSize(size, baseSize);
    size = baseSize;
}

// The level is the base record's even while a variant is shown; the highlight rules compare this
// value with the client's limit.
void NpcEntity::RefreshCombatLevel()
{
    if (baseType != nullptr) combatLevel = NpcTypeView::Of(*baseType).combatLevel;
}

void NpcEntity::SetBodyModelOverride(std::unique_ptr<ModelOverride> custom)
{
    bodyModelOverride = std::move(custom);
    // Without this, GetBodyModel would go on answering with the finished request for the former
    // look. A null override goes the same way and brings back the type's own model.
    bodyModelRequest = {};
    modelDirty = 1;
}

void NpcEntity::SetHeadModelOverride(std::unique_ptr<ModelOverride> custom)
{
    // Dropped for the same reason as the body request: GetHeadModel would otherwise return the old
    // head.
    headModelOverride = std::move(custom);
    headModelRequest = {};
    modelDirty = 1;
}

// A type with a box of its own is not tested more precisely than that.
bool NpcEntity::NeedsPreciseHitTest() const { return activeType != nullptr && activeType->bounds == nullptr; }

// An override of 1 forces the box, -1 leaves it to the size, and other values turn it off: size 1
// with override 0 gives false, and so does size 2 with override -1.
bool PicksByBox(const NpcType& type)
{
    return type.size1Override == 1 || (type.size1Override == -1 && type.size == 1);
}

bool NpcEntity::FillModelInstance(ModelPicker* target)
{
    const std::shared_ptr<Model>& shown = modelComponent.DisplayedModel();
    if (target == nullptr || shown == nullptr || activeType == nullptr) return false;
    return target->HitTest(shown->finalTransform, shown->parts, PicksByBox(*activeType), ModelPicker::kAllTiles);
}

// A value of -1 on the shown type leaves the height to the character.
int32_t NpcEntity::GetHeight() const
{
    if (activeType != nullptr && activeType->value142 != -1) return activeType->value142;
    return CharacterEntity::GetHeight();
}

SceneEntity::EntityRef NpcEntity::GetEntityRef() const
{
    EntityRef ref;
    // The bit above the low 16 marks the reference as an NPC's: index 5 becomes 0x10005. The index
    // has to stay below 0x10000 for references to remain distinct.
    ref.value = index | 0x10000u;
    return ref;
}

bool NpcEntity::IsVisible() const { return activeType != nullptr && CharacterEntity::IsVisible(); }

bool NpcEntity::UsesSmoothMovement() const
{
    // Smooth is assumed until the record is known.
    return baseType != nullptr ? NpcTypeView::Of(*baseType).smoothMovement : true;
}

// Dropping both requests is what stops a model of the former type from being handed out after a
// type change.
void NpcEntity::ResetModel()
{
    CharacterEntity::ResetModel();
    bodyModelRequest = {};
    headModelRequest = {};
    modelDirty = 1;
    RebuildHeadIcons();
}

// The request is a member, so a build that takes several calls goes on where it was. Once it has
// finished it is returned without asking the type again, until an override or ResetModel clears
// it.
const ArchiveStatus* NpcEntity::GetBodyModel(AssetRequestHandle& request)
{
    if (bodyModelRequest.PollResult()) {
        request = bodyModelRequest;
        return ArchiveStatus::Ready;
    }
    if (activeType == nullptr || frameSource == nullptr) return ArchiveStatus::Missing;
    // The build needs the scene renderer the creation gave: without it the type answers
    // Pending for ever.
    auto* renderer = static_cast<SceneRenderer*>(renderContext);
    const ArchiveStatus* status = activeType->GetBodyModel(renderer, *frameSource, bodyModelRequest,
                                                           bodyModelOverride.get(),
                                                           client != nullptr ? client->variables : nullptr, definitions);
    if (status == ArchiveStatus::Ready) {
        request = bodyModelRequest;
        // A model that has just become ready calls for new bounds.
        modelDirty = 1;
    }
    return status;
}

// Works as GetBodyModel does, but on a request and an override of its own, so head and body load
// independently of each other.
const ArchiveStatus* NpcEntity::GetHeadModel(AssetRequestHandle& request)
{
    if (headModelRequest.PollResult()) {
        request = headModelRequest;
        return ArchiveStatus::Ready;
    }
    if (activeType == nullptr || frameSource == nullptr) return ArchiveStatus::Missing;
    // The build needs the scene renderer the creation gave: without it the type answers
    // Pending for ever.
    auto* renderer = static_cast<SceneRenderer*>(renderContext);
    const ArchiveStatus* status = activeType->GetHeadModel(renderer, *frameSource, headModelRequest,
                                                           headModelOverride.get(),
                                                           client != nullptr ? client->variables : nullptr, definitions);
    if (status == ArchiveStatus::Ready) {
        request = headModelRequest;
        modelDirty = 1;
    }
    return status;
}

// Concerns the base record only; a variant that is still loading does not count.
bool NpcEntity::IsAwaitingDefinition() const { return typeId != -1 && baseType == nullptr; }

// The first id that is not -1 wins, in the order override, id of the set in use, shown type, base
// record. With the first three at -1 and a base of 12 the answer is 12.
int32_t NpcEntity::GetMoveAnimSetId() const
{
    if (moveAnimSetOverride != -1) return moveAnimSetOverride;
    if (moveAnimSetId != -1) return moveAnimSetId;
    if (activeType != nullptr && activeType->moveAnimSet != -1) return activeType->moveAnimSet;
    if (baseType != nullptr) return baseType->moveAnimSet;
    return -1;
}

// Sets the node's box from the best source at hand: the type's own box, the displayed model's, or
// a cube made from the size. Runs only while modelDirty is set.
void NpcEntity::ApplyModelBounds()
{
    if (modelDirty == 0 || node == nullptr) return;
    AABB box;
    bool done = true;
    const NpcBoundingBox* custom = activeType != nullptr ? activeType->bounds.get() : nullptr;
    const std::shared_ptr<Model> shown = modelComponent.DisplayedModel();
    // Small NPCs drop out by projected size unless their model carries particle emitters.
    bool sizeCulled = true;
    if (custom != nullptr) {
        box = AABB({custom->rows[0][0], custom->rows[0][1], custom->rows[0][2]},
                   {custom->rows[1][0], custom->rows[1][1], custom->rows[1][2]});
    } else if (shown != nullptr &&
               modelComponent.StartCurrentSequences(int32_t(EntityFrameCounter()), currentTick)) {
        // The model's box only once the sequence it is posed by has started.
        box = shown->bounds;
        sizeCulled = modelComponent.Emitters().Empty();
    } else {
        // For size 2 the cube reaches from -512 to 512 on x and z and from 0 to 1024 in height.
        const float s = float(size) * 512.0f;
        box = AABB({-s / 2, 0.0f, -s / 2}, {s / 2, s, s / 2});
        done = false;
    }
    node->SetLocalBounds(box);
    node->MarkDirty(9);
    node->MarkDirty(1);
    node->SetSizeCulled(sizeCulled);
    // The cube is provisional, so it leaves modelDirty set and the next Update tries again.
    if (done) modelDirty = 0;
}

void NpcEntity::SetOverheadText(const std::string& text, int32_t colour, int32_t effect)
{
    // Two seconds unless the defaults give a time: the text then ends 2000 ms from now.
    int32_t seconds = 2;
    if (definitions != nullptr && definitions->Defaults().objDefaults != nullptr) {
        seconds = definitions->Defaults().objDefaults->npcTextSeconds;
    }
    SetOverheadTextUntil(text, colour, effect, OverheadChatNowMs() + uint64_t(seconds) * 1000);
}

// Adds up weights that order the NPC among the things under the pointer. The low 32 bits of flags
// hold the option, bits 32 and 40 add large bonuses. An unsuppressed size 1 NPC with option 0, no
// pick flags, no started bar and neither bit gets 1 + 16 + 128 + 256, plus the final 1, which
// makes 402.
int16_t NpcEntity::ComputePickPriority(int32_t tick, uint64_t flags)
{
    if (baseType == nullptr && activeType == nullptr) {
        return modelComponent.DisplayedModel() != nullptr ? pickPriority : int16_t(-1);
    }
    const NpcTypeView base = NpcTypeView::Of(baseType != nullptr ? *baseType : *activeType);
    int32_t d = (suppressed == 0 ? 1 : 0) + ((flags >> 32 & 1) != 0 ? 2048 : 0);
    if (timedEntries != nullptr && timedEntries->FirstBarStarted(tick)) d += 2;
    // Smaller NPCs gain more: 16 for size 1, 4 for size 4, and nothing from size 5 on.
    if (size <= 4) d = d - 4 * size + 20;
    const uint32_t option = uint32_t(flags);
    if (option == 1) d += base.pickFlags[0] ? 32 : 64;
    if (option == 0) d += base.pickFlags[0] ? 64 : 128;
    if (base.pickFlags[1]) {
        d += 1024;
    } else if (!base.pickFlags[2]) {
        d += 256;
    }
    if ((flags >> 40 & 1) != 0) d += 2047;
    // The sum is never negative here, so the result is at least 1 and cannot be taken for the -1
    // of an NPC without type and model.
    return int16_t(d + 1);
}

// Style 3 colours a pulse while the NPC has no style of its own.
bool NpcEntity::UpdateHighlightColour(int32_t tick) { return ShowHighlight(*this, highlight, highlightStyle, 3, tick); }

// Chooses the highlight style and tells whether there is one; no animation is touched. The choice
// is kept for kEvaluationTicks, so a changed setting shows only at the next evaluation. A forced
// style comes first, then one fixed by the type, then the rules on the three values.
bool NpcEntity::UpdateAnimationState(int32_t tick)
{
    if (tick < highlightNextEvaluation) return highlightStyle != kNoStyle;
    highlightStyle = kNoStyle;
    // Set before the early exits, so an NPC without a model is also looked at again only after the
    // interval.
    highlightNextEvaluation = tick + kEvaluationTicks;
    if (activeType == nullptr || scene == nullptr || modelComponent.DisplayedModel() == nullptr) return false;
    if (highlightForced != 0) {
        highlightStyle = kForcedStyle;
        return true;
    }
    const NpcTypeView type = NpcTypeView::Of(*activeType);
    if (type.fixedHighlightStyle != kAutomaticStyle) {
        highlightStyle = type.fixedHighlightStyle;
        return highlightStyle != kNoStyle;
    }
    const int32_t a = type.highlightValues[0], b = type.highlightValues[1], c = type.highlightValues[2];
    const uint32_t m = excludedHighlightStyles;
    // One bit per value: mask 0x2 excludes 1. The range test comes first because shifting by a
    // negative count or by 32 and more is undefined.
    auto excluded = [m](int32_t bit) { return bit >= 0 && bit < 32 && (m >> bit & 1) != 0; };
    const int32_t mode = client != nullptr ? client->highlightMode : 0;
    const int32_t limit = client != nullptr ? client->highlightLevelLimit : 0;
    // Style 4 needs the second value to be the strict lowest. With 2, 1, 6 it is chosen in mode 0;
    // in mode 2 it is barred, and the search below starts at 2 and gives style 3.
    if (b < a && b < c && !excluded(b)) {
        const bool levelRule = mode == 1 && type.levelFlag && limit < combatLevel;
        if (!levelRule && mode != 2 && mode != 3) {
            highlightStyle = 4;
            return true;
        }
    }
    if (!((a == 6 && b == 6) || a > 5)) {
        // Looks from the first value up to 5 for a number that is neither excluded nor one of the
        // other two values. With 0, 0, 3 it skips 0 and takes 1; with 4, 5, 4 nothing is left and
        // the NPC gets no style.
        for (int32_t s = std::max(a, 0); s <= 5; ++s) {
            if (!excluded(s) && s != b && s != c) {
                highlightStyle = 3;
                return true;
            }
        }
    }
    return false;
}

void NpcEntity::OnMenuEntryInvoked(int32_t tick)
{
    UpdateAnimationState(tick);
    // The pulse starts even without a style, since UpdateHighlightColour has one ready for that
    // case.
    highlight.StartPulse(tick);
}

const VarDomainDescriptor* NpcEntity::GetVarDomain() const { return FindVarDomain(1); }

void NpcEntity::OnHovered(int32_t tick)
{
    UpdateAnimationState(tick);
    highlight.Hover(tick);
}

void NpcEntity::OnPickCandidate(int32_t tick, bool force, float distanceSquared)
{
    // An NPC without a style records no hover.
    if (!UpdateAnimationState(tick)) return;
    HoverHighlight(*this, highlight, highlightStyle, client, tick, force, distanceSquared);
}

// The first change to an icon makes a full copy of the type's pairs, so slots that are not changed
// keep their look. Pairs the type does not list stay -1.
NpcEntity::HeadIconOverride& NpcEntity::EnsureHeadIconOverride()
{
    if (headIconOverride == nullptr) {
        headIconOverride = std::make_unique<HeadIconOverride>();
        headIconOverride->spriteIds.fill(-1);
        headIconOverride->frames.fill(-1);
        if (activeType != nullptr) {
            for (int32_t i = 0; i < kHeadIcons; ++i) {
                if (size_t(i) < activeType->pairedIds.Size()) headIconOverride->spriteIds[i] = activeType->pairedIds[i];
                if (size_t(i) < activeType->pairedValues.Size()) headIconOverride->frames[i] = activeType->pairedValues[i];
            }
        } else {
            // No type to copy from yet: RebuildHeadIcons fills the open entries when the base
            // record is there.
            headIconOverride->inherit = 1;
        }
    }
    return *headIconOverride;
}

// Settles whether the NPC has head icons, from the override if there is one and otherwise from the
// base record. The textures themselves are fetched by RefreshHeadIcons.
void NpcEntity::RebuildHeadIcons()
{
    if (headIconOverride == nullptr) {
        const bool typeIcons = baseType != nullptr && !baseType->pairedIds.Empty();
        headIconCount = typeIcons ? kHeadIcons : 0;
    } else {
        HeadIconOverride& own = *headIconOverride;
        if (own.inherit != 0 && baseType != nullptr) {
            for (int32_t i = 0; i < kHeadIcons; ++i) {
                // Only entries still at -1 are filled, so an icon set while the type was loading
                // survives.
                if (own.spriteIds[i] == -1 && size_t(i) < baseType->pairedIds.Size()) own.spriteIds[i] = baseType->pairedIds[i];
                if (own.frames[i] == -1 && size_t(i) < baseType->pairedValues.Size()) own.frames[i] = baseType->pairedValues[i];
            }
            // Inheriting happens once; after that a -1 stays and means an empty slot.
            own.inherit = 0;
        }
        bool any = false;
        // A slot counts only with both sprite and frame: sprite 3 with frame -1 shows nothing.
        for (int32_t i = 0; i < kHeadIcons; ++i) any = any || (own.spriteIds[i] != -1 && own.frames[i] != -1);
        if (any) headIconCount = kHeadIcons;
    }
    if (headIconCount == 0) {
        for (HeadIcon& icon : headIcons) icon = HeadIcon{};
    }
}

void NpcEntity::SetHeadIcon(int32_t slot, int32_t spriteId, int32_t frame)
{
    // Checked before the override is made, so a bad slot leaves the type's icons in force.
    if (slot < 0 || slot >= kHeadIcons) return;
    HeadIconOverride& own = EnsureHeadIconOverride();
    own.spriteIds[slot] = spriteId;
    own.frames[slot] = frame;
    RebuildHeadIcons();
}

// Despite the name it sets a head icon, with value as the sprite and secondValue as its frame.
// False means the entry is out of range and nothing was changed.
bool NpcEntity::SetModelOverride(int32_t entry, int32_t value, int16_t secondValue)
{
    if (entry < 0 || entry >= kHeadIcons) return false;
    SetHeadIcon(entry, value, secondValue);
    return true;
}

void NpcEntity::SetHeadIcons(const std::array<int32_t, kHeadIcons>& spriteIds, const std::array<int32_t, kHeadIcons>& frames)
{
    HeadIconOverride& own = EnsureHeadIconOverride();
    // While the override still waits for the type, the given values fill only the open entries and
    // slots set earlier stay. Clearing inherit then keeps the type's own icons from being mixed in
    // later.
    if (own.inherit != 0) {
        for (int32_t i = 0; i < kHeadIcons; ++i) {
            if (own.spriteIds[i] == -1) own.spriteIds[i] = spriteIds[i];
            if (own.frames[i] == -1) own.frames[i] = frames[i];
        }
        own.inherit = 0;
    } else {
        own.spriteIds = spriteIds;
        own.frames = frames;
    }
    RebuildHeadIcons();
}

// An override replaces the type's icons as a whole; there is no fallback slot by slot. The lists
// of the record may be shorter than kHeadIcons, so the rest stays at -1 and FillHeadIcons leaves
// those slots empty.
void NpcEntity::RefreshHeadIcons(void* spriteCache)
{
    std::array<int32_t, kHeadIcons> ids, frames;
    ids.fill(-1);
    frames.fill(-1);
    if (headIconOverride != nullptr) {
        ids = headIconOverride->spriteIds;
        frames = headIconOverride->frames;
    } else if (baseType != nullptr) {
        for (size_t i = 0; i < size_t(kHeadIcons); ++i) {
            if (i < baseType->pairedIds.Size()) ids[i] = baseType->pairedIds[i];
            if (i < baseType->pairedValues.Size()) frames[i] = baseType->pairedValues[i];
        }
    }
    FillHeadIcons(*this, spriteCache, ids, frames);
}

namespace {
// Pass-mask bits: the two shadow passes, and the reflection pass, drawn only near flagged scenery.
constexpr uint32_t kShadowPasses = 0x3;
constexpr uint32_t kNearSceneryPass = 0x4;
}  // namespace

void NpcEntity::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform,
                       RenderViewDesc& view, EffectBlockSet& effects)
{
    if (!IsVisible() || !DrawnInPass(view.passMask)) return;
    CharacterEntity::Render(slots, renderer, worldTransform, view, effects);
}

// Mask 0x4 needs flagged scenery close by, mask 0x1 or 0x2 needs a type with specialPasses, and a
// mask without these three bits is always drawn.
bool NpcEntity::DrawnInPass(uint32_t passMask) const
{
    if ((passMask & kNearSceneryPass) != 0 && !nearFlaggedScenery) return false;
    if ((passMask & kShadowPasses) != 0 && activeType != nullptr && !NpcTypeView::Of(*activeType).specialPasses) {
        return false;
    }
    return true;
}

// Gives 1 when the movement layer still shows a model of another type while a sequence is pending
// on either layer. With typeId 20 and a movement model from 10, a pending sequence gives 1, unless
// the action layer already has a model from 20.
int32_t NpcEntity::NeedsAnimationReload() const
{
    // The layer accessors are not const; the layers are only read here.
    auto& component = const_cast<CharacterModelComponent&>(modelComponent);
    const SequenceLayer& movement = component.PrimaryLayer();
    const SequenceLayer& action = component.BaseLayer();
    if (movement.current.model == nullptr || movement.current.model->sourceId == typeId) return 0;
    if (action.current.model != nullptr && action.current.model->sourceId == typeId) return 0;
    return movement.pending.HasStateOrId() || action.pending.HasStateOrId() ? 1 : 0;
}

std::shared_ptr<NpcMapMarker> NpcEntity::GetMapMarker()
{
    // The shown type decides alone: if its marker id is -1 there is no marker, even when the base
    // record has one.
    const NpcType* type = activeType != nullptr ? activeType.get() : baseType.get();
    const int32_t id = type != nullptr ? NpcTypeView::Of(*type).mapMarker : -1;
    if (id == -1) {
        mapMarker.reset();
        return nullptr;
    }
    // The same object is returned while the id stays. A new id makes a new marker, and holders of
    // the old one keep theirs intact.
    if (mapMarker == nullptr || mapMarker->elementId != id) mapMarker = std::make_shared<NpcMapMarker>(id);
    return mapMarker;
}

std::shared_ptr<OverheadIcon> NpcEntity::GetOverlayIcon()
{
    if (activeType == nullptr) return nullptr;
    if (overlayIcon == nullptr) {
        // Unlike the map marker, a shown type without an icon falls back to the base record's.
        const int32_t id = activeType->overlayIconId != -1 ? activeType->overlayIconId
                           : baseType != nullptr       ? baseType->overlayIconId
                                                       : -1;
        if (id != -1) overlayIcon = std::make_shared<OverheadIcon>(id, 0, 0);
    }
    return overlayIcon;
}

}  // namespace mrv
