/*
 * Builds a character's body and head models from its slots (a body kit part or a worn item each),
 * colours and body type. Changes to that state drop the part handles they affect and the composed
 * models, and the getters are then called repeatedly until they report Ready. GetModel hands out
 * the composed model, finds an equal appearance among the recent ones, or asks for every part
 * through AskParts and merges them in Compose. Two slot overrides can replace a worn item and hide
 * others, keeping the originals to put back. An allowed NPC transform bypasses all of this and
 * uses the NPC's model.
 */
#include "client/scene/entities/CharacterAppearanceModel.h"

#include <algorithm>

#include "client/assets/AssetWorkerPool.h"
#include "client/definitionmodels/ObjModels.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/config/records/BodyKitType.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/assets/EntityPools.h"
#include "core/time/FrameClock.h"

namespace mrv {

CharacterAppearanceModel::CharacterAppearanceModel(const AppearanceRecords& appearanceRecords,
                                                   DefinitionManager* manager, VarDomain* variables)
    : definitionManager(manager), varContext(variables), records(appearanceRecords)
{
    definitions = manager;
    // Without the slot defaults there are no slots, and the slot setters ignore every index until
    // SetAppearance brings a list.
    const size_t count = records.slotDefaults != nullptr ? records.slotDefaults->slotKinds.Count() : 0;
    slots.assign(count, Slot{});
    itemCustomisations.assign(count, nullptr);
    bodyPartHandles.assign(count, AssetRequestHandle{});
    headPartHandles.assign(count, AssetRequestHandle{});
    objectModelCache = std::make_shared<ObjModelCharacter>();
    objectModelCache->defaults = records.objDefaults;
    Register(1);
}

CharacterAppearanceModel::~CharacterAppearanceModel()
{
    headHandle = {};
    headPartHandles.clear();
    bodyHandle = {};
    bodyPartHandles.clear();
    ClearRecent();
    objectModelCache.reset();
    Unregister();
}

std::shared_ptr<CharacterAppearanceModel> CreateCharacterAppearanceModel(const AppearanceRecords& records,
                                                                         DefinitionManager* definitionManager,
                                                                         VarDomain* variables)
{
    auto model = std::make_shared<CharacterAppearanceModel>(records, definitionManager, variables);
    // AskParts locks this reference to pass the model as the colour source of its kit parts. A
    // model constructed without this function would pass null there.
    model->weakSelf = model;
    return model;
}

namespace {

const UInt16Lists& NoLists()
{
    // The colour getters return references, so their fallback has to outlive the call.
    static const UInt16Lists none;
    return none;
}

const UInt16ListTable& NoTable()
{
    static const UInt16ListTable none;
    return none;
}

}  // namespace

const UInt16Lists& CharacterAppearanceModel::GetColourSources() const
{
    return records.objDefaults != nullptr ? records.objDefaults->appearancePaletteHeads : NoLists();
}

const UInt16ListTable& CharacterAppearanceModel::GetColourPalettes() const
{
    return records.objDefaults != nullptr ? records.objDefaults->appearancePalettes : NoTable();
}

const UInt16Lists& CharacterAppearanceModel::GetSecondaryColourSources() const
{
    return records.objDefaults != nullptr ? records.objDefaults->appearancePaletteHeads2 : NoLists();
}

const UInt16ListTable& CharacterAppearanceModel::GetSecondaryColourPalettes() const
{
    return records.objDefaults != nullptr ? records.objDefaults->appearancePalettes2 : NoTable();
}

uint64_t CharacterAppearanceModel::FrameTime() const { return uint64_t(FrameClock::NowMs()); }

void CharacterAppearanceModel::SetAppearance(const std::vector<Slot>& slotPairs,
                                             const std::vector<std::shared_ptr<ItemCustomisation>>& customisations,
                                             const std::array<uint8_t, kColourSlots>& newColours,
                                             const std::array<uint8_t, kColourSlots>& newSecondary,
                                             int32_t newBodyType, int32_t newNpcTransformId)
{
    slots = slotPairs;
    itemCustomisations = customisations;
    // The list may be shorter or longer than the slots. Missing entries become null, and
    // afterwards both can be indexed by the same slot number.
    itemCustomisations.resize(slots.size());
    // Sizes the handle lists by the slot count, so the new slots have to be in place before it
    // runs.
    DropAllPartHandles();
    colours = newColours;
    secondaryColours = newSecondary;
    bodyType = newBodyType;
    npcTransformId = newNpcTransformId;
    // The saved items belong to the replaced slots. The overrides are therefore ended without
    // putting anything back, which would write old items into the new appearance.
    for (SlotOverride& o : slotOverrides) {
        o.active = false;
        o.savedItemId = -1;
        o.savedCustomisation.reset();
    }
    ReleaseModels();
    objectModelCache = std::make_shared<ObjModelCharacter>();
    objectModelCache->defaults = records.objDefaults;
    // Also set by GetModel after a fresh composition; finding a recent model leaves it alone.
    lastChangeTime = FrameTime();
}

void CharacterAppearanceModel::DropPartHandles(size_t slot)
{
    if (slot < bodyPartHandles.size()) bodyPartHandles[slot] = {};
    if (slot < headPartHandles.size()) headPartHandles[slot] = {};
}

void CharacterAppearanceModel::DropAllPartHandles()
{
    // Clearing first empties every handle. Resizing alone would keep the old requests of all slots
    // that exist in both sizes.
    bodyPartHandles.clear();
    headPartHandles.clear();
    bodyPartHandles.resize(slots.size());
    headPartHandles.resize(slots.size());
    // The override head's parts carry the colours as well.
    overrideHeadPartHandles.clear();
}

// Drops only the composed handles. The recent tables hold their own copies, so returning to an
// earlier appearance can find its model there without another merge.
void CharacterAppearanceModel::ReleaseModels()
{
    bodyHandle = {};
    headHandle = {};
    overrideHeadHandle = {};
    ++m_modelReleases;
}

void CharacterAppearanceModel::ClearRecent()
{
    for (auto* table : {&recentBodies, &recentHeads}) {
        for (RecentModel& entry : *table) entry = RecentModel{};
    }
}

// Goes further than ReleaseModels by also forgetting the recent models and every part. Slots,
// colours and overrides stay, so the next getter call builds the same appearance from the start.
void CharacterAppearanceModel::ReleaseAll()
{
    ClearRecent();
    objectModelCache = std::make_shared<ObjModelCharacter>();
    objectModelCache->defaults = records.objDefaults;
    bodyHandle = {};
    headHandle = {};
    DropAllPartHandles();
    ReleaseModels();
}

// The kit index is translated to a slot through kKitSlots. The slot's worn item is left as it is:
// AskParts looks at the kit part first, so the item shows again once the kit part is -1.
void CharacterAppearanceModel::SetKitPart(int32_t kitIndex, int32_t kitPartId)
{
    if (kitIndex < 0 || size_t(kitIndex) >= kKitSlots.size()) return;
    const size_t slot = size_t(kKitSlots[size_t(kitIndex)]);
    if (slot >= slots.size()) return;
    Slot& s = slots[slot];
    // An unchanged id is skipped only for a real kit part in a slot without an item; setting -1
    // always drops the part and the models.
    if (s.kitPartId == kitPartId && kitPartId != -1 && s.wornItemId == -1) return;
    s.kitPartId = kitPartId;
    DropPartHandles(slot);
    ReleaseModels();
}

void CharacterAppearanceModel::SetWornItem(int32_t slot, int32_t wornItemId)
{
    if (slot < 0 || size_t(slot) >= slots.size()) return;
    Slot& s = slots[size_t(slot)];
    if (wornItemId == -1 && s.wornItemId == -1) return;
    // An equal item is skipped only when the slot has no kit part.
    if (wornItemId == s.wornItemId && s.kitPartId == -1) return;
    s.wornItemId = wornItemId;
    DropPartHandles(size_t(slot));
    ReleaseModels();
}

// Parts are built with the colours in them, so one changed index drops the parts of all slots, not
// just one. An index out of range or an equal value returns before anything is dropped.
void CharacterAppearanceModel::SetColour(int32_t index, uint8_t value)
{
    if (index < 0 || index >= int32_t(kColourSlots) || colours[size_t(index)] == value) return;
    colours[size_t(index)] = value;
    DropAllPartHandles();
    ReleaseModels();
    // Anything still holding the old object keeps it unchanged. The palette indexes of the new one
    // are filled in by the next AskParts.
    objectModelCache = std::make_shared<ObjModelCharacter>();
    objectModelCache->defaults = records.objDefaults;
}

void CharacterAppearanceModel::SetSecondaryColour(int32_t index, uint8_t value)
{
    if (index < 0 || index >= int32_t(kColourSlots) || secondaryColours[size_t(index)] == value) return;
    secondaryColours[size_t(index)] = value;
    DropAllPartHandles();
    ReleaseModels();
    objectModelCache = std::make_shared<ObjModelCharacter>();
    objectModelCache->defaults = records.objDefaults;
}

// Setting the value it already has still drops everything. Worn items only tell 1 from the rest:
// AskParts passes 1 for body type 1 and 0 for any other.
void CharacterAppearanceModel::SetBodyType(int32_t value)
{
    bodyType = value;
    DropAllPartHandles();
    ReleaseModels();
}

// Returns -1 when there are no slot defaults, which the override methods treat as no slot.
int32_t CharacterAppearanceModel::OverrideSlot(int32_t which) const
{
    if (records.slotDefaults == nullptr) return -1;
    return which == 0 ? records.slotDefaults->op3Value : records.slotDefaults->op4Value;
}

std::vector<int32_t> CharacterAppearanceModel::OverrideHiddenSlots(int32_t which) const
{
    if (records.slotDefaults == nullptr) return {};
    const Array<int32_t>& list = which == 0 ? records.slotDefaults->op5List : records.slotDefaults->op6List;
    return std::vector<int32_t>(list.begin(), list.end());
}

// For each override, -1 ends it, zero or more sets it, and other negative values leave it as it
// is. With (-1, 1234) the first override ends and item 1234 goes into the slot of the second.
void CharacterAppearanceModel::ApplySlotOverrides(int32_t first, int32_t second)
{
    const int32_t values[2] = {first, second};
    for (int32_t which = 0; which < 2; ++which) {
        const int32_t value = values[which];
        const int32_t slot = OverrideSlot(which);
        if (value == -1) {
            // ClearSlotOverride only reports a change and leaves releasing the models to its
            // caller, while SetSlotOverride releases them itself.
            if (slotOverrides[size_t(which)].active && ClearSlotOverride(which, slot)) ReleaseModels();
        } else if (value >= 0 && slot != -1) {
            SetSlotOverride(which, slot, value);
        }
    }
}

bool CharacterAppearanceModel::SetSlotOverride(int32_t which, int32_t slot, int32_t itemId)
{
    if (which < 0 || which > 1 || slot < 0 || size_t(slot) >= slots.size()) return false;
    SlotOverride& o = slotOverrides[size_t(which)];
    const std::vector<int32_t> hiddenSlots = OverrideHiddenSlots(which);
    // Only the activating call saves the originals. If a slot wears item 10 and is overridden with
    // 20 and then 30, the saved item stays 10 and ending the override brings 10 back.
    if (!o.active) {
        o.active = true;
        o.savedItemId = slots[size_t(slot)].wornItemId;
        o.savedCustomisation = itemCustomisations[size_t(slot)];
        for (int32_t h : hiddenSlots) {
            if (h < 0 || size_t(h) >= slots.size()) continue;
            // The list stays sorted by slot, which the binary search relies on. An entry left from
            // an earlier activation is found and overwritten, so no slot appears twice.
            auto at = std::lower_bound(o.hidden.begin(), o.hidden.end(), uint32_t(h),
                                       [](const SlotOverride::Hidden& e, uint32_t s) { return e.slot < s; });
            if (at == o.hidden.end() || at->slot != uint32_t(h)) at = o.hidden.insert(at, SlotOverride::Hidden{uint32_t(h), -1, nullptr});
            at->savedItemId = slots[size_t(h)].wornItemId;
            at->savedCustomisation = itemCustomisations[size_t(h)];
        }
    }
    bool changed = false;
    Slot& s = slots[size_t(slot)];
    const int32_t newItem = itemId == kNoItem ? -1 : itemId;
    // The override item is shown without a customisation, so even an equal item counts as a change
    // while the slot still has one.
    const bool slotChanges = itemId == kNoItem ? s.wornItemId != -1
                                               : !(s.wornItemId == itemId && !itemCustomisations[size_t(slot)]);
    if (slotChanges) {
        s.wornItemId = newItem;
        DropPartHandles(size_t(slot));
        changed = true;
    }
    if (itemCustomisations[size_t(slot)]) {
        itemCustomisations[size_t(slot)].reset();
        DropPartHandles(size_t(slot));
        changed = true;
    }
    // Runs on every call, not only on activation, so an item put into a hidden slot in the
    // meantime is taken off too. Only worn items are hidden; a kit part in such a slot keeps
    // showing.
    for (int32_t h : hiddenSlots) {
        if (h < 0 || size_t(h) >= slots.size() || slots[size_t(h)].wornItemId == -1) continue;
        slots[size_t(h)].wornItemId = -1;
        DropPartHandles(size_t(h));
        changed = true;
    }
    // Repeating a call with the same item finds nothing to change and keeps the composed models.
    if (changed) ReleaseModels();
    return changed;
}

// Expects an active override, which both callers check. On an inactive one the saved item is -1,
// and the slot would lose what it wears.
bool CharacterAppearanceModel::ClearSlotOverride(int32_t which, int32_t slot)
{
    if (which < 0 || which > 1 || slot < 0 || size_t(slot) >= slots.size()) return false;
    SlotOverride& o = slotOverrides[size_t(which)];
    bool changed = false;
    Slot& s = slots[size_t(slot)];
    bool slotChanged = false;
    if (s.wornItemId != o.savedItemId) {
        s.wornItemId = o.savedItemId;
        slotChanged = true;
    }
    if (o.savedCustomisation) {
        itemCustomisations[size_t(slot)] = o.savedCustomisation;
        slotChanged = true;
    }
    if (slotChanged) {
        DropPartHandles(size_t(slot));
        changed = true;
    }
    for (const SlotOverride::Hidden& h : o.hidden) {
        // SetAppearance may have brought a shorter slot list since the entry was stored.
        if (h.slot >= slots.size()) continue;
        // Put back without a comparison, so a single entry within range makes the result true even
        // if the slot held the same item.
        slots[h.slot].wornItemId = h.savedItemId;
        itemCustomisations[h.slot] = h.savedCustomisation;
        DropPartHandles(h.slot);
        changed = true;
    }
    o.active = false;
    o.savedItemId = -1;
    o.savedCustomisation.reset();
    return changed;
}

bool CharacterAppearanceModel::ReleaseOverride(int32_t which)
{
    // The argument selects the other way round than in the methods above: 0 means override 1, and
    // anything else means override 0.
    const int32_t index = which != 0 ? 0 : 1;
    if (!slotOverrides[size_t(index)].active) return false;
    // False means the slot was unusable, in which case the flag is still set, or that nothing
    // differed. Clearing the flag here ends the override in both cases, and the models can stay.
    if (!ClearSlotOverride(index, OverrideSlot(index))) {
        slotOverrides[size_t(index)].active = false;
        return false;
    }
    ReleaseModels();
    return true;
}

SharedObjectPool<AssetRequestHandle>& AppearanceHandlePool()
{
    static SharedObjectPool<AssetRequestHandle> pool(kEntityPools[kAppearanceHandlePool].name,
                                                 kEntityPools[kAppearanceHandlePool].capacity);
    return pool;
}

namespace {

// Compares contents rather than pointers, so two separate objects with equal values count as the
// same appearance. Null equals only null.
bool SameCustomisation(const ItemCustomisation* a, const ItemCustomisation* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    for (size_t set = 0; set < 2; ++set) {
        for (size_t m = 0; m < 5; ++m) {
            if (a->worn[set].models[m] != b->worn[set].models[m]) return false;
        }
        for (size_t k = 0; k < 3; ++k) {
            if (a->worn[set].offset[k] != b->worn[set].offset[k]) return false;
        }
    }
    const auto same = [](const Array<uint16_t>& x, const Array<uint16_t>& y) {
        if (x.Count() != y.Count()) return false;
        for (size_t i = 0; i < x.Count(); ++i) {
            if (x[i] != y[i]) return false;
        }
        return true;
    };
    return same(a->recolourReplace, b->recolourReplace) && same(a->retextureReplace, b->retextureReplace);
}

}  // namespace

// The transform id takes no part, because GetModel answers transforms before it looks at the
// recent models. The size check lets the loop index both customisation lists.
bool CharacterAppearanceModel::Snapshot::Matches(const Snapshot& other) const
{
    if (slots != other.slots || colours != other.colours || secondaryColours != other.secondaryColours ||
        bodyType != other.bodyType || customisations.size() != other.customisations.size()) {
        return false;
    }
    for (size_t i = 0; i < customisations.size(); ++i) {
        if (!SameCustomisation(customisations[i].get(), other.customisations[i].get())) return false;
    }
    return true;
}

// The customisations are copied as shared pointers. One that is edited in place would change
// inside stored snapshots as well, so a changed customisation needs a new object.
CharacterAppearanceModel::Snapshot CharacterAppearanceModel::CurrentSnapshot() const
{
    return Snapshot{bodyType, slots, itemCustomisations, colours, secondaryColours};
}

const ArchiveStatus* CharacterAppearanceModel::GetBodyModel(bool allowTransform, SceneRenderer& renderContext,
                                                            AssetWorkerPool& workers, AssetRequestHandle& out)
{
    return GetModel(false, allowTransform, renderContext, workers, out);
}

const ArchiveStatus* CharacterAppearanceModel::GetHeadModel(bool allowTransform, SceneRenderer& renderContext,
                                                            AssetWorkerPool& workers, AssetRequestHandle& out)
{
    return GetModel(true, allowTransform, renderContext, workers, out);
}

// Builds a head from a given list instead of the worn slots, in the current colours and without
// customisations. It has its own handles and does not enter the recent models; an allowed
// transform still comes first.
const ArchiveStatus* CharacterAppearanceModel::GetHeadModel(bool allowTransform, SceneRenderer& renderContext,
                                                            AssetWorkerPool& workers, AssetRequestHandle& out,
                                                            const std::vector<Slot>& headParts)
{
    if (allowTransform && npcTransformId != -1) return GetModel(true, true, renderContext, workers, out);
    // Another list starts its parts again.
    if (headParts != overrideHeadParts) {
        overrideHeadParts = headParts;
        // Parts are matched to the list by index, so handles of the old list would belong to other
        // slots.
        overrideHeadPartHandles.clear();
        overrideHeadHandle = {};
    }
    if (overrideHeadHandle.PollResult()) {
        out = overrideHeadHandle;
        return ArchiveStatus::Ready;
    }
    // A request under way is handed out as it is, so polling again does not start a second one.
    if (overrideHeadHandle.result || overrideHeadHandle.job) {
        out = overrideHeadHandle;
        return ArchiveStatus::Pending;
    }
    if (!Model::CanBuild(renderContext)) return ArchiveStatus::Pending;
    overrideHeadPartHandles.resize(overrideHeadParts.size());
    const std::vector<std::shared_ptr<ItemCustomisation>> plain(overrideHeadParts.size());
    const ArchiveStatus* status =
        AskParts(true, overrideHeadParts, plain, overrideHeadPartHandles, renderContext, workers);
    if (status != ArchiveStatus::Ready) return status;
    overrideHeadHandle = AssetRequestHandle{};
    overrideHeadHandle.result = Compose(overrideHeadPartHandles, renderContext);
    out = overrideHeadHandle;
    return overrideHeadHandle.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

// Asks for the part of each source and stores it under the same index, so parts must be at least
// as long as sources. A pending part does not stop the loop, but the first missing one ends it
// with Missing for the whole model.
const ArchiveStatus* CharacterAppearanceModel::AskParts(
    bool head, const std::vector<Slot>& sources, const std::vector<std::shared_ptr<ItemCustomisation>>& customisations,
    std::vector<AssetRequestHandle>& parts, SceneRenderer& renderContext, AssetWorkerPool& workers)
{
    std::shared_ptr<CharacterAppearanceModel> self = weakSelf.lock();
    if (objectModelCache) {
        // Written on each pass, since the colour setters replace this object without filling in
        // its indexes.
        objectModelCache->paletteIndexes.assign(colours.begin(), colours.end());
        objectModelCache->texturePaletteIndexes.assign(secondaryColours.begin(), secondaryColours.end());
    }
    bool ready = true;
    for (size_t i = 0; i < sources.size(); ++i) {
        const Slot& slot = sources[i];
        AssetRequestHandle& part = parts[i];
        const ArchiveStatus* status = nullptr;
        // The kit part wins: a slot with kit part 5 and item 10 gets the part of kit 5.
        if (slot.kitPartId != -1) {
            bool pending = false;
            std::shared_ptr<BodyKitType> kit = records.bodyKit ? records.bodyKit(slot.kitPartId, &pending) : nullptr;
            if (kit == nullptr) {
                // A null record that is not pending will not arrive later, so the model cannot be
                // completed. A pending one only holds back this pass, and the next call asks
                // again.
                if (!pending) return ArchiveStatus::Missing;
                ready = false;
                continue;
            }
            std::shared_ptr<const CharacterAppearanceColours> colourSource = self;
            status = head ? kit->GetHeadModel(renderContext, workers, part, partBuildValue, colourSource)
                          : kit->GetBodyModel(renderContext, workers, part, partBuildValue, colourSource);
        } else if (slot.wornItemId != -1) {
            bool pending = false;
            std::shared_ptr<ObjType> item = records.object ? records.object(slot.wornItemId, &pending) : nullptr;
            if (item == nullptr) {
                if (!pending) return ArchiveStatus::Missing;
                ready = false;
                continue;
            }
            const std::shared_ptr<ItemCustomisation> custom = i < customisations.size() ? customisations[i] : nullptr;
            status = head ? item->GetWornHeadModel(&renderContext, workers, part, bodyType == 1 ? 1 : 0, custom,
                                                   partBuildValue, objectModelCache)
                          : item->GetWornBodyModel(&renderContext, workers, part, bodyType == 1 ? 1 : 0, custom,
                                                   partBuildValue, objectModelCache);
        } else {
            // An empty slot must not keep an earlier part, which Compose would merge. It does not
            // count as unfinished.
            part = {};
            continue;
        }
        if (status == ArchiveStatus::Missing) return ArchiveStatus::Missing;
        if (status != ArchiveStatus::Ready) ready = false;
    }
    return ready ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

std::shared_ptr<Model> CharacterAppearanceModel::Compose(const std::vector<AssetRequestHandle>& parts,
                                                         SceneRenderer& renderContext)
{
    // The parts go into a new pooled model, so their handles remain for the caller. All of them
    // have to be merged before the steps below, which work on the model as a whole.
    std::shared_ptr<Model> model = CreatePooledModel();
    for (const AssetRequestHandle& part : parts) {
        if (part.result) model->Merge(*part.result);
    }
    model->MergeCoincidentVertices();
    MaterialContext merge;
    merge.atlases = &renderContext.Textures().AtlasSet();
    model->MergeCompatibleParts(merge);
    model->BuildRenderPieces(renderContext.Materials(), merge, false);
    // Clears every part's and piece's mark and takes the next model serial.
    model->SetModified(0);
    model->SortAllFaces();
    model->ComputeBounds();
    model->PrepareBones();
    model->QuantisePartPositions();
    model->FinishUpload();
    ++m_merges;
    return model;
}

const ArchiveStatus* CharacterAppearanceModel::GetModel(bool head, bool allowTransform, SceneRenderer& renderContext,
                                                        AssetWorkerPool& workers, AssetRequestHandle& out)
{
    if (allowTransform && npcTransformId != -1) {
        // The result is Missing for an unknown NPC and also while the records are not ready.
        std::shared_ptr<NpcType> npc = records.ready && records.npc ? records.npc(npcTransformId) : nullptr;
        if (npc == nullptr) return ArchiveStatus::Missing;
        return head ? npc->GetHeadModel(&renderContext, workers, out, nullptr, varContext, definitionManager)
                    : npc->GetBodyModel(&renderContext, workers, out, nullptr, varContext, definitionManager);
    }
    // From here on, head and body differ only in which handles and which recent table these
    // references name.
    AssetRequestHandle& composed = head ? headHandle : bodyHandle;
    std::vector<AssetRequestHandle>& parts = head ? headPartHandles : bodyPartHandles;
    std::array<RecentModel, kRecentModels>& recent = head ? recentHeads : recentBodies;
    if (composed.PollResult()) {
        out = composed;
        return ArchiveStatus::Ready;
    }
    if (composed.result || composed.job) {
        out = composed;
        return ArchiveStatus::Pending;
    }
    if (!Model::CanBuild(renderContext)) return ArchiveStatus::Pending;

    const int64_t now = FrameClock::NowMs();
    const Snapshot current = CurrentSnapshot();
    for (RecentModel& entry : recent) {
        // A lastUse of -1 marks a free entry, whose snapshot means nothing.
        if (entry.lastUse == -1 || !entry.snapshot.Matches(current)) continue;
        entry.lastUse = now;
        if (entry.handle && (entry.handle->result || entry.handle->job)) {
            composed = *entry.handle;
            out = composed;
            return composed.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
        }
        // The table holds an appearance at most once, so no later entry can match. The model is
        // built anew and put into this entry below.
        break;
    }

    // Every slot's part, all asked in this call so that they build side by side.
    parts.resize(slots.size());
    const ArchiveStatus* status = AskParts(head, slots, itemCustomisations, parts, renderContext, workers);
    // The parts requested so far stay in their handles, and the next call passes the same ones
    // again.
    if (status != ArchiveStatus::Ready) return status;

    composed = AssetRequestHandle{};
    composed.result = Compose(parts, renderContext);
    // The table gets a copy of its own, so that ReleaseModels can empty the composed handle
    // without losing the recent model.
    std::shared_ptr<AssetRequestHandle> copy = AppearanceHandlePool().Create(composed);
    RecentModel* slotEntry = nullptr;
    // An entry that matched without a usable handle is refilled in place; taking another one would
    // store the same appearance twice.
    for (RecentModel& entry : recent) {
        if (entry.lastUse != -1 && entry.snapshot.Matches(current)) {
            slotEntry = &entry;
            break;
        }
    }
    if (slotEntry != nullptr) {
        slotEntry->lastUse = now;
        slotEntry->handle = copy;
    } else {
        // Takes the first free entry, or else the one unused for longest. With last uses of 300,
        // 100 and 200 the second is replaced, and of equal times the earlier entry goes.
        RecentModel* oldest = &recent[0];
        for (RecentModel& entry : recent) {
            if (entry.lastUse == -1) {
                oldest = &entry;
                break;
            }
            if (entry.lastUse < oldest->lastUse) oldest = &entry;
        }
        oldest->lastUse = now;
        oldest->snapshot = current;
        oldest->handle = copy;
    }
    lastChangeTime = uint64_t(now);
    out = composed;
    return composed.PollResult() ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace mrv
