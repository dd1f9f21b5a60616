// The NPC icon slot set.
#include "client/config/records/IconSlotSet.h"

#include <algorithm>

#include "client/config/records/NpcType.h"

namespace mrv {

namespace {

// Keeps an NPC's icons as two parallel lists, set ids and frames, and settles which source fills
// them. While pendingDefaults is set, Apply fills only the empty slots and clears the flag; after
// that it replaces both lists. MergeNpcDefaults fills from the NPC definition and also ends the
// pending state. The two-list constructor and Apply may leave lists of other lengths than eight,
// so loops run to the shortest list involved.
void Copy(InlineIntVector<IconSlotSet::kSlotCount>& to, std::span<const int32_t> from)
{
    to.Assign(from.data(), from.data() + from.size());
}

std::span<const int32_t> SpanOf(const InlineIntVector<8>& v) { return {v.Data(), v.Size()}; }

}  // namespace

IconSlotSet::IconSlotSet(bool pending) : pendingDefaults(pending)
{
    setIds.AppendFill(kSlotCount, -1);
    frames.AppendFill(kSlotCount, -1);
}

IconSlotSet::IconSlotSet(std::span<const int32_t> ids, std::span<const int32_t> frameList)
{
    Copy(setIds, ids);
    Copy(frames, frameList);
}

IconSlotSet IconSlotSet::FromNpc(const NpcType& npc)
{
    IconSlotSet set(false);
    // The NPC's lists may differ in length: three ids with two values fill two slots.
    const size_t n = std::min({kSlotCount, npc.pairedIds.Size(), npc.pairedValues.Size()});
    for (size_t i = 0; i < n; ++i) {
        set.setIds[i] = npc.pairedIds[i];
        set.frames[i] = npc.pairedValues[i];
    }
    return set;
}

void IconSlotSet::SetSlot(size_t index, int32_t setId, int32_t frame)
{
    if (index < setIds.Size() && index < frames.Size()) {
        setIds[index] = setId;
        frames[index] = frame;
    }
}

void IconSlotSet::FillEmpty(std::span<const int32_t> ids, std::span<const int32_t> frameList)
{
    const size_t n = std::min({setIds.Size(), frames.Size(), ids.size(), frameList.size()});
    for (size_t i = 0; i < n; ++i) {
        // The id alone marks a slot empty: ids 7, -1 filled from 1, 2 become 7, 2, and a slot with
        // an id but frame -1 is kept.
        if (setIds[i] == -1) {
            setIds[i] = ids[i];
            frames[i] = frameList[i];
        }
    }
}

void IconSlotSet::Apply(std::span<const int32_t> ids, std::span<const int32_t> frameList)
{
    if (pendingDefaults) {
        FillEmpty(ids, frameList);
        pendingDefaults = false;
        return;
    }
    Copy(setIds, ids);
    Copy(frames, frameList);
}

bool IconSlotSet::HasAnySlot() const
{
    const size_t n = std::min({kSlotCount, setIds.Size(), frames.Size()});
    for (size_t i = 0; i < n; ++i) {
        if (setIds[i] != -1 && frames[i] != -1) {
            return true;
        }
    }
    return false;
}

void IconSlotSet::MergeNpcDefaults(const NpcType& npc)
{
    // Runs for a settled set too, whose empty slots are then still filled.
    if (!npc.pairedIds.Empty()) {
        FillEmpty(SpanOf(npc.pairedIds), SpanOf(npc.pairedValues));
        pendingDefaults = false;
        return;
    }
    if (!pendingDefaults) {
        return;
    }
    const size_t n = std::min(setIds.Size(), frames.Size());
    for (size_t i = 0; i < n; ++i) {
        // SetSlot can store a frame without an id; such a frame is dropped here.
        if (setIds[i] == -1) frames[i] = -1;
    }
    pendingDefaults = false;
}

}  // namespace mrv
