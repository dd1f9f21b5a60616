#include "client/scene/entities/CharacterAppearanceModel.h"

#include <algorithm>

#include "client/config/models/WornObjOverride.h"
#include "client/config/records/DefaultsRecords.h"
#include "core/time/FrameClock.h"

namespace mrv {

CharacterAppearanceModel::CharacterAppearanceModel(const AppearanceRecords& appearanceRecords,
                                                   DefinitionManager* manager, VarDomain* variables)
    : definitionManager(manager), varContext(variables), records(appearanceRecords)
{
    definitions = manager;
    const size_t count = records.slotDefaults != nullptr ? records.slotDefaults->slotKinds.Count() : 0;
    slots.assign(count, Slot{});
    itemCustomisations.assign(count, nullptr);
    bodyPartHandles.assign(count, AssetRequestHandle{});
    headPartHandles.assign(count, AssetRequestHandle{});
    Register(1);
}

CharacterAppearanceModel::~CharacterAppearanceModel()
{
    headHandle = {};
    headPartHandles.clear();
    bodyHandle = {};
    bodyPartHandles.clear();
    Unregister();
}

std::shared_ptr<CharacterAppearanceModel> CreateCharacterAppearanceModel(const AppearanceRecords& records,
                                                                         DefinitionManager* definitionManager,
                                                                         VarDomain* variables)
{
    auto model = std::make_shared<CharacterAppearanceModel>(records, definitionManager, variables);
    model->weakSelf = model;
    return model;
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
    itemCustomisations.resize(slots.size());
    DropAllPartHandles();
    colours = newColours;
    secondaryColours = newSecondary;
    bodyType = newBodyType;
    npcTransformId = newNpcTransformId;
    for (SlotOverride& o : slotOverrides) {
        o.active = false;
        o.savedItemId = -1;
        o.savedCustomisation.reset();
    }
    ReleaseModels();
    lastChangeTime = FrameTime();
}

void CharacterAppearanceModel::DropPartHandles(size_t slot)
{
    if (slot < bodyPartHandles.size()) bodyPartHandles[slot] = {};
    if (slot < headPartHandles.size()) headPartHandles[slot] = {};
}

void CharacterAppearanceModel::DropAllPartHandles()
{
    bodyPartHandles.clear();
    headPartHandles.clear();
    bodyPartHandles.resize(slots.size());
    headPartHandles.resize(slots.size());
}

void CharacterAppearanceModel::ReleaseModels()
{
    bodyHandle = {};
    headHandle = {};
    ++m_modelReleases;
}

void CharacterAppearanceModel::ReleaseAll()
{
    bodyHandle = {};
    headHandle = {};
    DropAllPartHandles();
    ReleaseModels();
}

void CharacterAppearanceModel::SetKitPart(int32_t kitIndex, int32_t kitPartId)
{
    if (kitIndex < 0 || size_t(kitIndex) >= kKitSlots.size()) return;
    const size_t slot = size_t(kKitSlots[size_t(kitIndex)]);
    if (slot >= slots.size()) return;
    Slot& s = slots[slot];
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
    if (wornItemId == s.wornItemId && s.kitPartId == -1) return;
    s.wornItemId = wornItemId;
    DropPartHandles(size_t(slot));
    ReleaseModels();
}

void CharacterAppearanceModel::SetColour(int32_t index, uint8_t value)
{
    if (index < 0 || index >= int32_t(kColourSlots) || colours[size_t(index)] == value) return;
    colours[size_t(index)] = value;
    DropAllPartHandles();
    ReleaseModels();
}

void CharacterAppearanceModel::SetSecondaryColour(int32_t index, uint8_t value)
{
    if (index < 0 || index >= int32_t(kColourSlots) || secondaryColours[size_t(index)] == value) return;
    secondaryColours[size_t(index)] = value;
    DropAllPartHandles();
    ReleaseModels();
}

void CharacterAppearanceModel::SetBodyType(int32_t value)
{
    bodyType = value;
    DropAllPartHandles();
    ReleaseModels();
}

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

void CharacterAppearanceModel::ApplySlotOverrides(int32_t first, int32_t second)
{
    const int32_t values[2] = {first, second};
    for (int32_t which = 0; which < 2; ++which) {
        const int32_t value = values[which];
        const int32_t slot = OverrideSlot(which);
        if (value == -1) {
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
    if (!o.active) {
        o.active = true;
        o.savedItemId = slots[size_t(slot)].wornItemId;
        o.savedCustomisation = itemCustomisations[size_t(slot)];
        for (int32_t h : hiddenSlots) {
            if (h < 0 || size_t(h) >= slots.size()) continue;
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
    for (int32_t h : hiddenSlots) {
        if (h < 0 || size_t(h) >= slots.size() || slots[size_t(h)].wornItemId == -1) continue;
        slots[size_t(h)].wornItemId = -1;
        DropPartHandles(size_t(h));
        changed = true;
    }
    if (changed) ReleaseModels();
    return changed;
}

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
        if (h.slot >= slots.size()) continue;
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
    const int32_t index = which != 0 ? 0 : 1;
    if (!slotOverrides[size_t(index)].active) return false;
    if (!ClearSlotOverride(index, OverrideSlot(index))) {
        slotOverrides[size_t(index)].active = false;
        return false;
    }
    ReleaseModels();
    return true;
}

}  // namespace mrv
